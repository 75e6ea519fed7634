#!/usr/bin/env bash
# Installs what is missing, builds the scoreboard (Release) and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$here/build-release" --target tavrena tavrena-sim
exec "$here/build-release/tavrena" "$@"
