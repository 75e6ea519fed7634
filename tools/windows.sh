#!/usr/bin/env bash
# The Windows build, made and tested on this Debian machine.
#   tools/windows.sh          all of it: tools, Qt cache, cross-build, folder, Wine tests
#   tools/windows.sh qt       only the Qt cache (MinGW-w64, static, from Debian's qtbase source)
#   tools/windows.sh build    tools, Qt cache (if missing), cross-build, the folder and its zip
#   tools/windows.sh test     the Wine tests of a finished build
#   tools/windows.sh ci       the same as all, each stage's time printed; fails when Windows
#                             cannot be built or tested, never skips
# The Qt for Windows comes into ~/.cache/tavrena/ once and is reused while its version and
# options match (they name its folder). It is unpacked from a packed copy of this script's own
# build when one with the same name and a matching checksum is there (TAVRENA_QT_MINGW_DIR,
# default ../shared/qt-mingw/ beside the project); otherwise it is built from Debian's qtbase
# source (about 40 minutes on two cores at rest, well over an hour under load). The program's build goes to
# build-windows/ (TAVRENA_WINDOWS_BUILD): build/ the cross-build with its test suites,
# Tavrena/ the folder to ship and Tavrena-<version>-windows-x64.zip, host/ the Linux side of
# the end-to-end test under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
stage="${1:-all}"
cache="${TAVRENA_CACHE:-$HOME/.cache/tavrena}"
qt_version=6.4.2
# Everything that changes the Qt build is in its folder's name, so a change builds anew.
qt_options=(
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_sql=OFF -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_zstd=OFF
  -DFEATURE_icu=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_accessibility=ON
)
qt_tag="$(printf '%s\n' "$qt_version" "${qt_options[@]}" | sha1sum | cut -c1-10)"
qt_name="qt-$qt_version-mingw-static-$qt_tag"
qt_prefix="$cache/$qt_name"
qt_packed="${TAVRENA_QT_MINGW_DIR:-$here/../shared/qt-mingw}"
host_multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
say() { echo "windows: $*" >&2; }
# Runs a command with its output in a log; on failure shows the log's end and stops.
logged() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 || {
    local rc=$?
    tail -n 40 "$log" >&2
    say "failed ($rc): $* (whole output in $log)"
    exit 1
  }
}

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

install_tools() {
  local packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine wine64 cmake ninja-build dpkg-dev qt6-base-dev-tools qt6-base-dev xvfb x11-utils
    openbox xdotool fonts-liberation zip icoutils iproute2 ccache nsis)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qtbase's source from Debian; apt-get source needs deb-src lines, taken from the machine's
# own Debian archives (its mirror and suites). Unpacked into a temporary folder and renamed
# when whole, so an interrupted unpack is never taken for the source.
fetch_qt_source() {
  local src="$cache/src" name="qt6-base-$qt_version+dfsg"
  if [ -d "$src/$name" ]; then
    echo "$src/$name"
    return
  fi
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    local list=/etc/apt/sources.list.d/tavrena-deb-src.list sources
    sources="$(bash "$here/tools/debian-sources.sh" deb-src)" || exit 1
    say "adding deb-src lines for the machine's Debian archives ($list)"
    "${sudo_cmd[@]}" tee "$list" >/dev/null <<<"$sources"
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  # The same Debian version as the host's Qt tools, which the cross-build uses.
  local version
  version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
  case "$version" in "$qt_version"+*) ;; *)
    say "the host's Qt is $version, not $qt_version"
    exit 1
    ;;
  esac
  mkdir -p "$src"
  local tmp
  tmp="$(mktemp -d "$src/.unpack.XXXXXX")"
  (cd "$tmp" && apt-get source --download-only qt6-base="$version" >&2 &&
    dpkg-source --no-check -x qt6-base_"${version#*:}".dsc "$name" >&2) ||
    { rm -rf "$tmp"; say "could not fetch or unpack Debian's qt6-base $version source"; exit 1; }
  patch_qt_source "$tmp/$name" || { rm -rf "$tmp"; say "could not patch the Qt source"; exit 1; }
  mv "$tmp/$name" "$src/$name" || { rm -rf "$tmp"; say "cannot move the Qt source to $src"; exit 1; }
  rm -rf "$tmp"
  echo "$src/$name"
}

# Qt 6.4.2's Windows platform plugin does not compile without OpenGL: one check asks for
# dynamic GL only, not for OpenGL itself.
patch_qt_source() {
  local file="$1/src/plugins/platforms/windows/qwindowswindow.cpp"
  sed -i '/^static inline bool isSoftwareGl()$/,/^}$/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$file" &&
    grep -q '^#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)$' "$file" ||
    { say "the patch no longer applies to $file"; return 1; }
}

# The packed Qt: used when its name (version and options) is this script's and its
# checksum matches; unpacked into a temporary folder and renamed when whole.
unpack_packed_qt() {
  local pack="$qt_packed/$qt_name.tar.xz"
  [ -f "$pack" ] || return 1
  if [ ! -f "$pack.sha256" ]; then
    say "$pack has no $qt_name.tar.xz.sha256 beside it"
    exit 1
  fi
  # The pack's own hash against the one its .sha256 gives for this very name.
  local expected actual
  expected="$(awk -v name="$qt_name.tar.xz" '$2 == name || $2 == "*" name { print $1 }' \
    "$pack.sha256")"
  actual="$(sha256sum <"$pack" | cut -d' ' -f1)"
  if [ -z "$expected" ] || [ "$expected" != "$actual" ]; then
    say "$pack does not match its checksum (${expected:-none for $qt_name.tar.xz} in $pack.sha256, the pack's is $actual)"
    exit 1
  fi
  say "unpacking the packed Qt $pack into $qt_prefix"
  local tmp
  mkdir -p "$cache" && tmp="$(mktemp -d "$cache/.unpack-qt.XXXXXX")" ||
    { say "cannot make a folder in $cache"; exit 1; }
  tar -xJf "$pack" -C "$tmp" || { rm -rf "$tmp"; say "could not unpack $pack"; exit 1; }
  if [ ! -f "$tmp/$qt_name/.complete" ]; then
    rm -rf "$tmp"
    say "$pack holds no finished $qt_name/"
    exit 1
  fi
  rm -rf "$qt_prefix"
  mv "$tmp/$qt_name" "$qt_prefix" || { rm -rf "$tmp"; say "cannot move the unpacked Qt to $qt_prefix"; exit 1; }
  rm -rf "$tmp"
}

build_qt() {
  if [ -f "$qt_prefix/.complete" ]; then
    say "Qt $qt_version for MinGW is cached in $qt_prefix"
    return
  fi
  unpack_packed_qt && return
  say "no packed $qt_name.tar.xz in $qt_packed: building it"
  local src
  src="$(fetch_qt_source)" || exit 1
  local work="$cache/build-qt-$qt_tag"
  local started=$SECONDS
  say "building Qt $qt_version for MinGW into $qt_prefix (once; about 40 minutes)"
  logged "$cache/qt-configure.log" cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$host_multiarch/cmake" \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}"
  logged "$cache/qt-build.log" cmake --build "$work" -j "$(nproc)"
  logged "$cache/qt-install.log" cmake --install "$work"
  touch "$qt_prefix/.complete"
  rm -rf "$work"
  say "Qt built in $((SECONDS - started)) s"
}

out="${TAVRENA_WINDOWS_BUILD:-$here/build-windows}"
version="$(sed -n 's/^project(tavrena VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
# Wine's own folder for the tests, made once (its first start takes a minute).
export WINEPREFIX="${TAVRENA_WINEPREFIX:-$cache/wine}" WINEDEBUG=-all WINEARCH=win64
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"

build_program() {
  local started=$SECONDS
  mkdir -p "$out"
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  logged "$out/configure.log" cmake -S "$here" -B "$out/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$host_multiarch/cmake" \
    -DTAVRENA_BENCH=OFF
  nice -n 10 cmake --build "$out/build" -j "$(nproc)" || { say "the cross-build failed"; exit 1; }
  # The folder to ship: the two programs (Qt and the C++ runtime are inside them), what
  # to read first, and the licences of what is inside.
  local folder="$out/Tavrena"
  rm -rf "$folder" && mkdir -p "$folder/licences"
  for exe in tavrena.exe sim/tavrena-sim.exe; do
    x86_64-w64-mingw32-strip -o "$folder/$(basename "$exe")" "$out/build/$exe"
  done
  sed -n '/^## Windows$/,/^### Building it on Linux$/p' "$here/README.md" | sed '$d' | sed 's/$/\r/' >"$folder/README.txt"
  # Qt's licence: its source's copy when the source is here, else Debian's copy of the same text.
  local lgpl="$cache/src/qt6-base-$qt_version+dfsg/LICENSES/LGPL-3.0-only.txt"
  [ -f "$lgpl" ] || lgpl=/usr/share/common-licenses/LGPL-3
  cp "$lgpl" "$folder/licences/Qt-LGPL-3.0.txt"
  cp /usr/share/doc/fonts-liberation/copyright "$folder/licences/Liberation-fonts.txt"
  build_installer
  rm -f "$out/Tavrena-$version-windows-x64.zip"
  (cd "$out" && zip -qr "Tavrena-$version-windows-x64.zip" Tavrena)
  say "built $folder and $out/Tavrena-$version-windows-x64.zip in $((SECONDS - started)) s"
}

# The installer beside the zip, Tavrena-<version>-setup.exe, made by NSIS from
# resources/windows/tavrena.nsi. The files it installs, and removes again, are those of the
# shipped folder, listed here so that the uninstaller deletes no more than that.
build_installer() {
  local folder="$out/Tavrena" files="$out/installer-files.nsh" setup="$out/Tavrena-$version-setup.exe"
  local dirs=() dir file i
  mapfile -t dirs < <(cd "$folder" && find . -type d | sed 's|^\.||' | sort)
  {
    echo '!macro InstallFiles'
    for dir in "${dirs[@]}"; do
      echo "  SetOutPath \"\$INSTDIR${dir//\//\\}\""
      find "$folder$dir" -maxdepth 1 -type f | sort | sed 's/^/  File "/; s/$/"/'
    done
    echo '!macroend'
    echo '!macro RemoveFiles'
    (cd "$folder" && find . -type f | sort) | while read -r file; do
      file="${file#.}"
      echo "  Delete \"\$INSTDIR${file//\//\\}\""
    done
    for ((i = ${#dirs[@]} - 1; i > 0; i--)); do
      echo "  RMDir \"\$INSTDIR${dirs[i]//\//\\}\""
    done
    echo '!macroend'
  } >"$files"
  rm -f "$setup"
  # Warnings are errors: a page or string gone missing is a fault of the installer.
  makensis -V2 -WX -NOCD -DVERSION="$version" -DICON="$out/build/tavrena.ico" \
    -DFILES="$files" -DOUTFILE="$setup" "$here/resources/windows/tavrena.nsi" \
    >"$out/installer.log" 2>&1 ||
    { cat "$out/installer.log" >&2; say "makensis failed on resources/windows/tavrena.nsi"; exit 1; }
  say "built $setup ($(($(stat -c %s "$setup") / 1024)) KiB)"
}

wine_prefix() {
  [ -f "$WINEPREFIX/.tavrena-ready" ] && return
  say "making the Wine prefix $WINEPREFIX (once; about a minute)"
  mkdir -p "$cache"
  # No Mono or Gecko installers: the programs need neither.
  WINEDLLOVERRIDES="mscoree,mshtml=" logged "$cache/wineboot.log" xvfb-run -a wineboot -i
  logged "$cache/wineserver.log" wineserver -w
  touch "$WINEPREFIX/.tavrena-ready"
}

test_program() {
  [ -f "$out/Tavrena/tavrena.exe" ] || { say "nothing built in $out (tools/windows.sh build)"; exit 1; }
  local started=$SECONDS
  bash "$here/tools/install-deps.sh" # the Linux side's own, for the end-to-end test
  wine_prefix
  # The Linux side of the end-to-end test: the simulator and the X session's tools.
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  logged "$out/host-configure.log" cmake -S "$here" -B "$out/host" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DTAVRENA_BENCH=OFF -DTAVRENA_WINE_EXE="$out/Tavrena/tavrena.exe" \
    -DTAVRENA_WINE_PROBE="$out/build/tests/wine_probe.exe"
  nice -n 10 cmake --build "$out/host" -j "$(nproc)" --target tst_wine tavrena-sim ||
    { say "the Linux side of the Wine tests did not build"; exit 1; }
  # In a network namespace of their own, so that port 8654 is theirs; the Wine server is
  # started in it too, since it makes the programs' sockets.
  wineserver -k 2>/dev/null || true
  local rc=0 netns=(unshare -n)
  if ! unshare -n true 2>/dev/null; then
    say "no private network namespace (it needs root); the tests share this machine's UDP port 8654"
    netns=()
  fi
  "${netns[@]}" sh -c '
    [ -n "$2" ] && ip link set lo up
    rc=0
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$1/build" --output-on-failure \
      --timeout 600 || rc=1
    wineserver -k 2>/dev/null
    ctest --test-dir "$1/host" -R "^(tst_wine|tst_windows_exe)$" --output-on-failure || rc=1
    exit $rc
  ' sh "$out" "${netns[*]}" || rc=1
  wineserver -k 2>/dev/null || true
  say "Wine tests took $((SECONDS - started)) s; screenshots in $out/host/tests/e2e-shots"
  ((rc == 0)) || say "the Wine tests failed"
  return $rc
}

case "$stage" in
qt)
  install_tools
  build_qt
  ;;
build)
  install_tools
  build_qt
  build_program
  ;;
test)
  test_program
  ;;
all)
  install_tools
  build_qt
  build_program
  test_program
  ;;
ci)
  # Every stage, timed; any failure ends the run with its message and a non-zero status.
  # The tests run in a Wine prefix made for this run, so that nothing an earlier run or
  # another program left on its drive C: can change what they see.
  if [ -z "${TAVRENA_WINEPREFIX:-}" ]; then
    export WINEPREFIX="$out/wine"
    rm -rf "$WINEPREFIX"
  fi
  stage_started=$SECONDS
  timed() {
    local name="$1" started=$SECONDS
    shift
    "$@"
    say "stage $name: $((SECONDS - started)) s"
  }
  timed tools install_tools
  timed qt build_qt
  timed build build_program
  timed test test_program
  say "built and tested under Wine in $((SECONDS - stage_started)) s"
  ;;
*)
  echo "usage: tools/windows.sh [all|qt|build|test|ci]" >&2
  exit 2
  ;;
esac
