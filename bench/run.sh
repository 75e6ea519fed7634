#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks side by side: the micro-benchmarks, the alert
# tick through an ALSA file device, and the performance budget of the real program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/install-deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target tavrena tavrena-sim tavrena_bench perf_budget
"$build/bench/tavrena_bench" --benchmark_filter=-AlertTick "$@"
ALSA_CONFIG_PATH="$here/bench/alsa-file.conf" \
  "$build/bench/tavrena_bench" --benchmark_filter=AlertTick
"$build/bench/perf_budget" "$build/tavrena" "$build/sim/tavrena-sim" 10
