#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks side by side: the micro-benchmarks, the alert
# tick through an ALSA file device, the performance budget of the real program, the
# web feed's latency, CPU and load, and what recording costs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/install-deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target tavrena tavrena-sim tavrena_bench perf_budget bare_board bare_qt_board feed_bench record_bench
"$build/bench/tavrena_bench" --benchmark_filter=-AlertTick "$@"
ALSA_CONFIG_PATH="$here/bench/alsa-file.conf" \
  "$build/bench/tavrena_bench" --benchmark_filter=AlertTick
"$build/bench/perf_budget" "$build/tavrena" "$build/sim/tavrena-sim" 10
"$build/bench/feed_bench" 60
"$build/bench/record_bench" "$build/sim/tavrena-sim" 20
