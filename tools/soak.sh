#!/usr/bin/env bash
# A soak run: the real scoreboard in its own X session, both lanes at 100 records a second
# over UDP, resident memory and CPU share sampled every second.
#   tools/soak.sh [seconds, default 1800]
# Fails if the scoreboard ends or its memory grows after the first minute.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-1800}"
bash "$here/tools/install-deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target tavrena tavrena-sim soak
"$build/bench/soak" "$build/tavrena" "$build/sim/tavrena-sim" "$seconds"
