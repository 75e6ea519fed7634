#!/usr/bin/env bash
# Builds the scoreboard and its simulator for 64-bit ARM (a Raspberry Pi 3/4/5 or an arm64 mini
# PC running Debian 12), runs the test suites that need no X server under qemu, and makes
# tavrena_<version>_arm64.deb, checked as tests/tst_package.sh checks the machine's own package.
#   tools/cross-arm64.sh [BUILD_DIR]   (default: build-arm64)
# Prints the package's path on standard output (the rest goes to standard error).
#
# The arm64 libraries are Debian's own arm64 packages, downloaded by a private apt (its own
# lists and state under the cache folder) and unpacked into a sysroot there. The machine's own
# packages are left alone: adding arm64 to its dpkg would drag its amd64 packages to the
# archive's versions. Only the cross compiler and qemu are installed on it.
#   TAVRENA_CACHE   the cache folder (default ~/.cache/tavrena); the sysroot is arm64/sysroot
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$here/build-arm64}")"
cache="$(realpath -m "${TAVRENA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrena}/arm64")"
sysroot="$cache/sysroot"
apt_dir="$cache/apt"
say() { echo "cross-arm64: $*" >&2; }

bash "$here/tools/install-deps.sh" g++-aarch64-linux-gnu qemu-user-static >&2

# What the build links and the tests load (the platform plugins, the digits' font), with
# everything they depend on.
packages=(
  libc6-dev libstdc++-12-dev libgcc-12-dev
  qt6-base-dev qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev qt6-qpa-plugins
  qt6-wayland fonts-liberation
  libgl-dev libasound2-dev libx11-dev libxext-dev libxfixes-dev
)

# A private apt for arm64: the machine's Debian sources (binary entries only), its own lists,
# an empty package status (so that every dependency is fetched) and its own download folder.
mkdir -p "$apt_dir"/{lists/partial,archives/partial,sources.list.d,preferences.d}
[ -f "$apt_dir/status" ] || : >"$apt_dir/status"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && grep -E '^[[:space:]]*deb[[:space:]]' "$f" || true
done >"$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # Stanzas without "deb" among their types are dropped; "deb deb-src" becomes "deb".
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       { keep = 0; out = ""
         n = split($0, lines, "\n")
         for (i = 1; i <= n; i++) {
           if (lines[i] ~ /^Types:/) {
             if (lines[i] ~ /[[:space:]]deb([[:space:]]|$)/) keep = 1
             lines[i] = "Types: deb"
           }
           out = out lines[i] "\n"
         }
         if (keep) print out }' "$f"
done >"$apt_dir/sources.list.d/debian.sources"
apt_opts=(
  -o APT::Architecture=arm64 -o APT::Architectures=arm64
  -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::State::status="$apt_dir/status"
  -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives"
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d"
  -o APT::Install-Recommends=false -o Debug::NoLocking=true -o APT::Sandbox::User=root
)

stamp="$sysroot/.tavrena-packages"
made="${packages[*]} (sysroot 2)" # the packages and how the sysroot was made
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$made" ]; then
  say "downloading Debian's arm64 packages into $apt_dir"
  apt-get "${apt_opts[@]}" -qq update >&2
  apt-get "${apt_opts[@]}" -qq -y install --download-only "${packages[@]}" >&2
  say "unpacking them into $sysroot"
  rm -rf "$sysroot"
  admin="$sysroot/var/lib/dpkg"
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  echo arm64 >"$admin/arch"
  echo 1 >"$admin/info/format" # files of Multi-Arch: same packages named package:arm64.list
  control="$(mktemp -d)"
  for deb in "$apt_dir"/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
    # A dpkg database of the sysroot for dpkg-shlibdeps: each package's status, its files
    # (under the sysroot's path, as the libraries are found there) and its symbols and shlibs.
    name="$(dpkg-deb -f "$deb" Package)"
    info="$name"
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || info="$name:arm64"
    { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } |
      grep -v '^Status: $' >>"$admin/status"
    dpkg-deb --fsys-tarfile "$deb" | tar -t |
      sed -e "s|^\./|$sysroot/|" -e 's|/$||' -e "s|^\.$|$sysroot|" >"$admin/info/$info.list"
    rm -rf "${control:?}"/*
    dpkg-deb -e "$deb" "$control"
    for file in symbols shlibs; do
      [ ! -f "$control/$file" ] || cp "$control/$file" "$admin/info/$info.$file"
    done
  done
  rm -rf "$control"
  # Links that point at the root (/lib/aarch64-linux-gnu/libm.so.6) point into the sysroot.
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -srfn "$sysroot$(readlink "$link")" "$link"
  done
  printf '%s' "$made" >"$stamp"
fi

version="$(sed -n 's/^project(tavrena VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
export TAVRENA_SYSROOT="$sysroot"
# How the arm64 programs run here (as the toolchain file's emulator does): under qemu, whose
# refusal of clone(CLONE_PIDFD) qemu_without_pidfd works around (see the file).
export TAVRENA_QEMU_WRAPPER="$cache/qemu_without_pidfd"
cc -O2 -Wall -Wextra -Werror -o "$TAVRENA_QEMU_WRAPPER" "$here/tools/qemu_without_pidfd.c"
export TAVRENA_EMULATOR="$TAVRENA_QEMU_WRAPPER env QT_PLUGIN_PATH=$sysroot/usr/lib/aarch64-linux-gnu/qt6/plugins qemu-aarch64-static -L $sysroot"
cross=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/aarch64-linux-gnu.cmake" -DTAVRENA_BENCH=OFF)

# The package first, from a Release build of the two programs, checked as the machine's own
# package is; dpkg-shlibdeps reads the sysroot's dpkg database.
say "building and checking tavrena_${version}_arm64.deb in $build"
DPKG_ADMINDIR="$sysroot/var/lib/dpkg" DEB_HOST_ARCH=arm64 \
  bash "$here/tests/tst_package.sh" "$build" "${cross[@]}" >&2

# Then the tests in the same build folder, run under qemu: every suite but those that need an
# X server or Chromium, the package's (done above), the layer probes (a build, not a run) and
# the ones that measure rhythm on a machine of their own.
say "building the tests"
cmake -S "$here" -B "$build" -DBUILD_TESTING=ON >&2
cmake --build "$build" >&2
say "running the tests under qemu"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" -LE 'e2e|browser|package|layers|stress|load' \
  ${CTEST_ARGS:-}) >&2
ls "$build/tavrena_${version}_arm64.deb"
