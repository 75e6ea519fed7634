#!/usr/bin/env bash
# The Windows build, made and tested on this Debian machine.
#   tools/windows.sh          all of it: tools, Qt cache, cross-build, folder, Wine tests
#   tools/windows.sh qt       only the Qt cache (MinGW-w64, static, from Debian's qtbase source)
#   tools/windows.sh build    tools, Qt cache (if missing), cross-build and the folder
#   tools/windows.sh test     the Wine tests of a finished build
# The Qt for Windows is built once into ~/.cache/tavrena/ (about 40 minutes on two cores)
# and reused while its version and options match.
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
qt_prefix="$cache/qt-$qt_version-mingw-static-$qt_tag"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

install_tools() {
  local packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine wine64 cmake ninja-build dpkg-dev qt6-base-dev-tools qt6-base-dev xvfb x11-utils
    openbox xdotool fonts-liberation zip)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "windows: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qtbase's source from Debian; apt-get source needs a deb-src line for the archive in use.
fetch_qt_source() {
  local src="$cache/src"
  if [ -d "$src/qt6-base-$qt_version+dfsg" ]; then
    echo "$src/qt6-base-$qt_version+dfsg"
    return
  fi
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    local list=/etc/apt/sources.list.d/tavrena-deb-src.sources
    echo "windows: adding a deb-src line for Debian's sources ($list)" >&2
    "${sudo_cmd[@]}" tee "$list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  # The same Debian version as the host's Qt tools, which the cross-build uses.
  local version
  version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
  case "$version" in "$qt_version"+*) ;; *)
    echo "windows: the host's Qt is $version, not $qt_version" >&2
    exit 1
    ;;
  esac
  mkdir -p "$src"
  (cd "$src" && apt-get source --download-only qt6-base="$version" >&2 &&
    dpkg-source --no-check -x qt6-base_"${version#*:}".dsc "qt6-base-$qt_version+dfsg" >&2) ||
    exit 1
  echo "$src/qt6-base-$qt_version+dfsg"
}

# Qt 6.4.2's Windows platform plugin does not compile without OpenGL: one check asks for
# dynamic GL only, not for OpenGL itself.
patch_qt_source() {
  local file="$1/src/plugins/platforms/windows/qwindowswindow.cpp"
  sed -i '/^static inline bool isSoftwareGl()$/,/^}$/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$file"
}

build_qt() {
  if [ -f "$qt_prefix/.complete" ]; then
    echo "windows: Qt $qt_version for MinGW is cached in $qt_prefix" >&2
    return
  fi
  local src
  src="$(fetch_qt_source)" || exit 1
  patch_qt_source "$src"
  local work="$cache/build-qt-$qt_tag"
  local started=$SECONDS
  echo "windows: building Qt $qt_version for MinGW into $qt_prefix (once; about 40 minutes)" >&2
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}" >"$cache/qt-configure.log" 2>&1 ||
    { tail -n 40 "$cache/qt-configure.log" >&2; exit 1; }
  cmake --build "$work" -j "$(nproc)" >"$cache/qt-build.log" 2>&1 ||
    { tail -n 40 "$cache/qt-build.log" >&2; exit 1; }
  cmake --install "$work" >"$cache/qt-install.log" 2>&1
  touch "$qt_prefix/.complete"
  rm -rf "$work"
  echo "windows: Qt built in $((SECONDS - started)) s" >&2
}

case "$stage" in
qt)
  install_tools
  build_qt
  ;;
*)
  echo "usage: tools/windows.sh [all|qt|build|test]" >&2
  exit 2
  ;;
esac
