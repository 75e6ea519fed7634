#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks; the alert tick also through an ALSA file device.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$here/build-release" --target tavrena_bench
"$here/build-release/bench/tavrena_bench" "$@"
ALSA_CONFIG_PATH="$here/bench/alsa-file.conf" \
  "$here/build-release/bench/tavrena_bench" --benchmark_filter=AlertTick
