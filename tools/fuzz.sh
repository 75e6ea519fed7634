#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from
# the seed corpus kept in tests/fuzz/corpus (copied, so the repository is not changed).
#   tools/fuzz.sh [seconds per target, default 60]
# A crash, a sanitizer report, a broken invariant or memory past the limit fails the run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
bash "$here/tools/install-deps.sh"
build="$here/build-fuzz"
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRENA_FUZZ=ON -DBUILD_TESTING=OFF -DTAVRENA_BENCH=OFF
cmake --build "$build" --target fuzz_serial fuzz_lan
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in serial lan; do
  mkdir -p "$work/$target" "$work/$target-artifacts"
  cp "$here/tests/fuzz/corpus/$target/"* "$work/$target/"
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz_$target" "$work/$target" -max_total_time="$seconds" -rss_limit_mb=1024 \
    -malloc_limit_mb=512 -max_len=200000 -print_final_stats=1 \
    -artifact_prefix="$work/$target-artifacts/" 2>&1 | grep -E "stat::|ERROR|SUMMARY|Done|crash|deadly" || true
  if ls "$work/$target-artifacts/"* >/dev/null 2>&1; then
    echo "fuzz_$target found a failing input:"
    ls -la "$work/$target-artifacts/"
    exit 1
  fi
done
