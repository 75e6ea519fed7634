#!/usr/bin/env bash
# Builds the Debian package tavrena_<version>_<arch>.deb from a Release build of the two
# programs and prints its path on standard output (the build talks on standard error).
#   tools/package.sh [BUILD_DIR [CMAKE_ARGS...]]
# BUILD_DIR defaults to build-release, the folder tools/run.sh uses; CMAKE_ARGS go to its
# configuration (tools/cross-arm64.sh gives its toolchain file there).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$here/build-release}")"
shift || true

# Debian's hardening: stack protector, checked string functions, read-only relocations.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" "$@" >&2
cmake --build "$build" --target tavrena tavrena-sim >&2
cd "$build"
rm -f ./*.deb
# fakeroot: the files in the package belong to root whoever builds it.
fakeroot cpack -G DEB >&2
ls "$build"/*.deb
