#!/usr/bin/env bash
# The Debian package: builds it with tools/package.sh (a Release build of the two programs in
# BUILD_DIR, default build-release) and checks its name, contents, owners, dependencies,
# desktop entry, metainfo and lintian's verdict. Prints every fault found, then fails if there was one.
#   tests/tst_package.sh [BUILD_DIR [CMAKE_ARGS...]]   (both passed on to tools/package.sh)
# For a cross build, DEB_HOST_ARCH names the package's architecture and TAVRENA_EMULATOR the
# command that runs its programs here ("qemu-aarch64-static -L SYSROOT").
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
faults=0
fail() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}

for tool in dpkg-deb dpkg-shlibdeps fakeroot lintian appstreamcli desktop-file-validate file gzip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
done

if ! deb="$(bash "$here/tools/package.sh" "$@")" || [ ! -f "$deb" ]; then
  echo "FAIL: tools/package.sh did not make a package" >&2
  exit 1
fi
echo "package: $deb"

# The name: tavrena_<the version in CMakeLists.txt>_<this machine's architecture>.deb.
version="$(sed -n 's/^project(tavrena VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
arch="${DEB_HOST_ARCH:-$(dpkg --print-architecture)}"
read -ra emulator <<<"${TAVRENA_EMULATOR:-}"
[ "$(basename "$deb")" = "tavrena_${version}_${arch}.deb" ] ||
  fail "package is named $(basename "$deb"), not tavrena_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Package)" = tavrena ] || fail "Package field is not tavrena"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture field is not $arch"
for field in Maintainer Section Priority Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
done

# Every file the package promises, each a regular file owned by root with the right mode.
listing="$(dpkg-deb -c "$deb")"
expect() { # MODE PATH
  local line
  line="$(awk -v p="./$2" '$6 == p' <<<"$listing")"
  if [ -z "$line" ]; then
    fail "/$2 is not in the package"
  elif [[ "$line" != "$1 root/root "* ]]; then
    fail "/$2 is not $1 root/root: $line"
  fi
}
expect -rwxr-xr-x usr/bin/tavrena
expect -rwxr-xr-x usr/bin/tavrena-sim
expect -rw-r--r-- usr/share/applications/cz.tavrena.Tavrena.desktop
expect -rw-r--r-- usr/share/metainfo/cz.tavrena.Tavrena.metainfo.xml
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/tavrena.svg
for size in 16 32 48 64 256; do
  expect -rw-r--r-- "usr/share/icons/hicolor/${size}x${size}/apps/tavrena.png"
done
expect -rw-r--r-- usr/share/man/man1/tavrena.1.gz
expect -rw-r--r-- usr/share/man/man1/tavrena-sim.1.gz
expect -rw-r--r-- usr/share/doc/tavrena/copyright
expect -rw-r--r-- usr/share/doc/tavrena/changelog.gz
expect -rw-r--r-- usr/share/doc/tavrena/examples/start-list.csv
expect -rw-r--r-- usr/share/doc/tavrena/examples/three-heats.rec
others="$(awk '$2 != "root/root"' <<<"$listing")"
[ -z "$others" ] || fail "entries not owned by root:"$'\n'"$others"

# Dependencies come from the libraries the programs link (dpkg-shlibdeps), with versions.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libasound2 libc6; do
  grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib (>= version): $depends"
done
# And what no library links to: the platform plugins (X11, Wayland, the console's eglfs) and
# the digits' font.
for package in qt6-qpa-plugins qt6-wayland libqt6opengl6 fonts-liberation; do
  grep -Eq "(^|, )$package(,|$| )" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# What is inside works together: stripped programs that run, manual pages that read, a
# desktop entry that starts the program with its icon, metainfo that names that entry.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for program in tavrena tavrena-sim; do
  bin="$root/usr/bin/$program"
  [ -f "$bin" ] || continue
  description="$(file -b "$bin")"
  [[ "$description" == *ELF*", stripped"* ]] || fail "/usr/bin/$program is not a stripped program: $description"
done
if [ -x "$root/usr/bin/tavrena" ]; then
  out="$(QT_QPA_PLATFORM=offscreen "${emulator[@]}" "$root/usr/bin/tavrena" --version 2>&1)"
  [ "$out" = "tavrena $version" ] || fail "packaged tavrena --version says \"$out\", not \"tavrena $version\""
fi
if [ -x "$root/usr/bin/tavrena-sim" ]; then
  "${emulator[@]}" "$root/usr/bin/tavrena-sim" --help | grep -q '^Usage: tavrena-sim' ||
    fail "packaged tavrena-sim --help shows no usage"
fi
for page in tavrena tavrena-sim; do
  gz="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$gz" ] || continue
  gzip -t "$gz" 2>/dev/null || fail "$page.1.gz is not gzip"
  zcat "$gz" 2>/dev/null | grep -qF "${page//-/\\-} \\- " ||
    fail "$page.1.gz is not the manual page of $page"
done
changelog="$root/usr/share/doc/tavrena/changelog.gz"
if [ -f "$changelog" ]; then
  zcat "$changelog" | head -1 | grep -qF "tavrena ($version) " ||
    fail "the newest changelog entry is not for $version: $(zcat "$changelog" | head -1)"
fi
desktop="$root/usr/share/applications/cz.tavrena.Tavrena.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Exec=tavrena' "$desktop" || fail "the desktop entry does not start tavrena"
  grep -qx 'Icon=tavrena' "$desktop" || fail "the desktop entry does not use the tavrena icon"
  # The menu's conventions: errors, warnings and hints alike (a sports program's category
  # goes with Education or Science, not Game) are faults.
  validation="$(desktop-file-validate "$desktop" 2>&1)"
  [ $? -eq 0 ] && [ -z "$validation" ] ||
    fail "desktop-file-validate reports on the desktop entry:"$'\n'"$validation"
fi
metainfo="$root/usr/share/metainfo/cz.tavrena.Tavrena.metainfo.xml"
if [ -f "$metainfo" ]; then
  grep -q '<id>cz.tavrena.Tavrena</id>' "$metainfo" || fail "metainfo id is not cz.tavrena.Tavrena"
  grep -q '<launchable type="desktop-id">cz.tavrena.Tavrena.desktop</launchable>' "$metainfo" ||
    fail "metainfo does not launch cz.tavrena.Tavrena.desktop"
  grep -m1 -o '<release version="[^"]*"' "$metainfo" | grep -qF "\"$version\"" ||
    fail "the newest release in the metainfo is not $version"
  if ! validation="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; then
    fail "appstreamcli validate rejects the metainfo:"$'\n'"$validation"
  fi
fi

# lintian: warnings are shown, errors fail.
report="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges")"
echo "lintian:"
echo "${report:-  (nothing)}"
errors="$(grep '^E:' <<<"$report")"
[ -z "$errors" ] || fail "lintian reports errors:"$'\n'"$errors"

if ((faults > 0)); then
  echo "$faults fault(s) in $deb" >&2
  exit 1
fi
echo "package OK: $deb"
