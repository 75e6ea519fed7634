#!/usr/bin/env bash
# Builds the scoreboard and its simulator for 64-bit ARM (a Raspberry Pi 3/4/5 or an arm64 mini
# PC running Debian 12), runs the test suites that need no X server under qemu, and makes
# tavrena_<version>_arm64.deb, checked as tests/tst_package.sh checks the machine's own package.
#   tools/cross-arm64.sh [BUILD_DIR]   (default: build-arm64)
# Prints the package's path on standard output (the rest goes to standard error), each
# stage's time, and stops with a message at the first failure.
#
# The arm64 libraries are Debian's own arm64 packages, downloaded by a private apt (its own
# lists and state under the cache folder) and unpacked into a sysroot there. The machine's own
# packages are left alone: adding arm64 to its dpkg would drag its amd64 packages to the
# archive's versions. Only what the cross build and its checks run here is installed on it.
#   TAVRENA_CACHE   the cache folder (default ~/.cache/tavrena); the sysroot is arm64/sysroot
#   TAVRENA_JOBS    the build's jobs (default: the number of cores)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$here/build-arm64}")"
cache="$(realpath -m "${TAVRENA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrena}/arm64")"
sysroot="$cache/sysroot"
apt_dir="$cache/apt"
jobs="${TAVRENA_JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
# ccache's paths relative to the checkout, so that another clone of it finds the same objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
say() { echo "cross-arm64: $*" >&2; }
trap 'say "failed (line $LINENO: $BASH_COMMAND)"' ERR
started_all=$SECONDS
stage_started=$SECONDS
stage() {
  ((SECONDS == started_all)) || say "stage took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
  say "$*"
}

# On the machine: the cross compiler, qemu, the build tools with the host's Qt tools (moc,
# rcc, uic), and what checks the package.
stage "installing the cross build's tools"
bash "$here/tools/install-deps.sh" --only g++-aarch64-linux-gnu qemu-user-static gcc \
  cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools \
  dpkg-dev fakeroot file lintian appstream ccache >&2

# What the build links and the tests load (the platform plugins, the digits' font), with
# everything they depend on.
packages=(
  libc6-dev libstdc++-12-dev libgcc-12-dev
  qt6-base-dev qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev qt6-qpa-plugins
  qt6-wayland fonts-liberation
  libgl-dev libasound2-dev libx11-dev libxext-dev libxfixes-dev
)

# A private apt for arm64: the machine's Debian archives (as apt itself knows them; a
# third-party source or one limited to another architecture never gets in), its own lists,
# an empty package status (so that every dependency is fetched) and its own download folder.
mkdir -p "$apt_dir"/{lists/partial,archives/partial,sources.list.d,preferences.d}
[ -f "$apt_dir/status" ] || : >"$apt_dir/status"
bash "$here/tools/debian-sources.sh" deb arch=arm64 >"$apt_dir/sources.list"
rm -f "$apt_dir"/sources.list.d/*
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

# The packages apt chooses, each at the one version it chose: "Inst NAME (VERSION ...".
stage "choosing Debian's arm64 packages"
apt-get "${apt_opts[@]}" -qq update >&2
chosen="$(apt-get "${apt_opts[@]}" -s install "${packages[@]}" |
  awk '$1 == "Inst" { v = $3; sub(/^\(/, "", v); print $2, v }' | sort)"
[ -n "$chosen" ] || { say "apt chose no arm64 packages"; exit 1; }
stamp="$sysroot/.tavrena-packages"
made="$(printf '%s\n' "sysroot 3" "$chosen")" # how the sysroot was made, and from what
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$made" ]; then
  stage "downloading $(wc -l <<<"$chosen") arm64 packages into $apt_dir"
  apt-get "${apt_opts[@]}" -qq -y install --download-only "${packages[@]}" >&2
  debs=()
  while read -r name version; do
    deb=""
    for arch in arm64 all; do
      f="$apt_dir/archives/${name}_${version//:/%3a}_$arch.deb"
      [ -f "$f" ] && deb="$f"
    done
    [ -n "$deb" ] || { say "apt did not download $name $version"; exit 1; }
    debs+=("$deb")
  done <<<"$chosen"
  stage "unpacking them into $sysroot"
  rm -rf "$sysroot"
  admin="$sysroot/var/lib/dpkg"
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  echo arm64 >"$admin/arch"
  echo 1 >"$admin/info/format" # files of Multi-Arch: same packages named package:arm64.list
  control="$(mktemp -d)"
  for deb in "${debs[@]}"; do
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
# How much slower the emulated programs run on this machine now: one fixed piece of work,
# natively and under qemu, by the CPU time each took (the best of three). The tests' time-outs
# and their bounds on what would be a fault are stretched by it.
stage "measuring the emulator's speed"
cc -O2 -o "$cache/emulator_speed" "$here/tools/emulator_speed.c"
aarch64-linux-gnu-gcc -O2 -o "$cache/emulator_speed-arm64" "$here/tools/emulator_speed.c"
best_cpu_ms() {
  local best="" ms TIMEFORMAT='%3U %3S'
  for _ in 1 2 3; do
    ms="$({ time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%d", ($1 + $2) * 1000 }')"
    [ -z "$best" ] || ((ms < best)) && best="$ms"
  done
  echo "$((best > 0 ? best : 1))"
}
native_ms="$(best_cpu_ms "$cache/emulator_speed")"
read -ra emulator <<<"$TAVRENA_EMULATOR"
emulated_ms="$(best_cpu_ms "${emulator[@]}" "$cache/emulator_speed-arm64")"
time_scale=$(((emulated_ms + native_ms - 1) / native_ms))
((time_scale >= 1)) || time_scale=1
say "the emulator runs ${time_scale}x slower than this machine (${emulated_ms} ms of CPU against ${native_ms} ms): the tests' time bounds are stretched ${time_scale}x"

cross=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/aarch64-linux-gnu.cmake" -DTAVRENA_BENCH=OFF
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The package first, from a Release build of the two programs, checked as the machine's own
# package is; dpkg-shlibdeps reads the sysroot's dpkg database.
stage "building and checking tavrena_${version}_arm64.deb in $build"
DPKG_ADMINDIR="$sysroot/var/lib/dpkg" DEB_HOST_ARCH=arm64 \
  bash "$here/tests/tst_package.sh" "$build" "${cross[@]}" >&2

# Then the tests in the same build folder, run under qemu: every suite but those that need an
# X server or Chromium, the package's (done above), the layer probes (a build, not a run) and
# the ones that measure rhythm on a machine of their own.
# Left out under qemu: the suites labelled e2e and browser (an X server or Chromium driving the
# program), package (checked above), layers (a build, not a run), stress and load (the
# board's rhythm under load, which only a machine of its own keeps). Only the suites that run
# are built, with both programs.
left_out='e2e|browser|package|layers|stress|load'
stage "building the tests"
cmake -S "$here" -B "$build" -DBUILD_TESTING=ON -DTAVRENA_TEST_TIME_SCALE="$time_scale" >&2
mapfile -t suites < <(cd "$build" && ctest -N -LE "$left_out" | sed -n 's/^ *Test *#[0-9]*: //p')
((${#suites[@]} > 0)) || { say "CTest names no suite to run"; exit 1; }
cmake --build "$build" -j "$jobs" --target tavrena tavrena-sim "${suites[@]}" >&2
stage "running ${#suites[@]} suites under qemu"
say "left out under qemu: the suites labelled e2e and browser (an X server or Chromium driving" \
  "the program), package (checked above), layers (a build, not a run), stress and load (the" \
  "board's rhythm under load, which only a machine of its own keeps)"
rc=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE "$left_out" ${CTEST_ARGS:-}) >&2 || rc=1
# What the suites skipped here, and why (a test that times the program says so).
grep -h '^SKIP' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/cross-arm64: /' >&2 || true
((rc == 0)) || { say "tests failed under qemu"; exit 1; }
stage "done in $((SECONDS - started_all)) s"
ls "$build/tavrena_${version}_arm64.deb"
