#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks side by side: the micro-benchmarks, the alert
# tick through an ALSA file device, the board's budget beside its floors, the web feed's
# latency and cost beside a floor page, and what recording costs. Every budget is a ratio to
# a floor measured in the same run (the median of several windows taken in turns), with its
# verdict; every other figure is reported only. What it prints goes to docs/performance.md.
#
#   bash bench/run.sh [seconds a window] [rounds]      (default 8 and 3)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-8}"
rounds="${2:-3}"
bash "$here/tools/install-deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target tavrena tavrena-sim tavrena_bench perf_budget bare_board bare_qt_board feed_bench record_bench

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
clock_start="$(date +%s)"

"$build/bench/tavrena_bench" --benchmark_filter=-AlertTick | tee "$out/micro.txt"
ALSA_CONFIG_PATH="$here/bench/alsa-file.conf" \
  "$build/bench/tavrena_bench" --benchmark_filter=AlertTick | tee -a "$out/micro.txt"
"$build/bench/perf_budget" "$build/tavrena" "$build/sim/tavrena-sim" "$seconds" "$rounds" \
  | tee "$out/board.md"
"$build/bench/feed_bench" "$seconds" "$rounds" | tee "$out/feed.md"
# The overlay's layouts beside the floor page in the same windows: the board's page and the bar.
"$build/bench/feed_bench" pages "$seconds" "$rounds" "" "?layout=bar" | tee -a "$out/feed.md"
"$build/bench/record_bench" "$build/sim/tavrena-sim" "$seconds" "$rounds" | tee "$out/record.md"

minutes=$(( ($(date +%s) - clock_start + 59) / 60 ))
load_end="$(cut -d' ' -f1-3 /proc/loadavg)"
cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
doc="$here/docs/performance.md"
mkdir -p "$here/docs"
{
  echo "# Performance"
  echo
  echo "Written by \`bash bench/run.sh $seconds $rounds\` (Release) on $started, in $minutes minutes:"
  echo "$(nproc) cores ($cpu), load average $load_start at the start and $load_end at the end."
  echo "Every figure below is one that run printed. A budget is a ratio to a floor measured in"
  echo "the same run (or a difference from it), taken in $rounds windows of $seconds s in turns"
  echo "with the floor; its verdict is on the median. Absolute figures are reported, never judged:"
  echo "on a shared virtual machine they move by a factor of two from one run to the next."
  echo
  echo "## Budgets"
  echo
  echo "| budget | each window | median | limit | verdict |"
  echo "|---|---|---|---|---|"
  cat "$out/board.md" "$out/feed.md" "$out/record.md" | grep '^| budget: ' | sed 's/^| budget: /| /'
  echo
  echo "## The board"
  echo
  grep -v '^| budget\|^|---|---|---|---|---|$\|^### Budget' "$out/board.md" | cat -s
  echo
  echo "## The web feed"
  echo
  grep -v '^| budget\|^|---|---|---|---|---|$\|^### Budget' "$out/feed.md" | cat -s
  echo
  echo "## Recording"
  echo
  grep -v '^| budget\|^|---|---|---|---|---|$\|^### Budget' "$out/record.md" | cat -s
  echo
  echo "## Micro-benchmarks (tavrena_bench, Google Benchmark)"
  echo
  echo '```'
  grep -v '^\*\*\*\|^$' "$out/micro.txt"
  echo '```'
} > "$doc"
echo
echo "Written to $doc"
