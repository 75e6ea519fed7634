#!/usr/bin/env bash
# Installs what is missing, builds the scoreboard and runs every test through CTest.
#   tools/test.sh            the normal build and all its tests
#   tools/test.sh sanitize   the same tests built with AddressSanitizer and UBSan
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-normal}"
bash "$here/tools/install-deps.sh"

jobs="$(nproc)"
case "$mode" in
normal)
  build="$here/build"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ;;
sanitize)
  build="$here/build-sanitize"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRENA_SANITIZE=ON
  # Qt and fontconfig keep some allocations for the life of the process; see the file.
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ;;
*)
  echo "usage: tools/test.sh [normal|sanitize]" >&2
  exit 2
  ;;
esac
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-}
