#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks side by side: the micro-benchmarks, the alert
# tick through an ALSA file device, the board's budget beside its floors, the web feed's
# latency and cost beside a floor page, and what recording costs. Every budget is a ratio to
# a floor measured in the same run (the board, the page and the feed side by side with their
# floors in the same windows, judged on all the windows together; the rest in strict turns,
# judged on the median of the windows), with its verdict, and the load average at the start of
# each window beside it; every other figure is reported only. What it prints goes to
# docs/performance.md, or to the file TAVRENA_PERF_DOC names (a run kept apart from the
# committed one).
#
#   bash bench/run.sh [seconds a window] [rounds]      (default 3 and 7: about 20 minutes)
#
# TAVRENA_BENCH_BESIDE=compile runs a `nice -n 19` build of the project (no ccache, from
# scratch, over and over, TAVRENA_BENCH_BESIDE_JOBS compile jobs at once, 2 unless set) beside
# the benchmarks, so that a loaded run is one command; the verdicts are to be the same as a
# quiet run's.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-3}"
rounds="${2:-7}"
bash "$here/tools/install-deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target tavrena tavrena-sim tavrena_bench perf_budget bare_board bare_qt_board feed_bench record_bench

out="$(mktemp -d)"
compile=""
cleanup() {
  if [ -n "$compile" ]; then kill -- "-$compile" 2>/dev/null || true; fi
  rm -rf "$out"
}
trap cleanup EXIT
beside=""
if [ "${TAVRENA_BENCH_BESIDE:-}" = compile ]; then
  jobs="${TAVRENA_BENCH_BESIDE_JOBS:-2}"
  case "$jobs" in '' | *[!0-9]* | 0) echo "TAVRENA_BENCH_BESIDE_JOBS: a number of jobs, not '$jobs'" >&2; exit 2 ;; esac
  beside=" beside a \`nice -n 19\` build of the project, $jobs jobs at once (TAVRENA_BENCH_BESIDE=compile)"
  setsid bash -c 'while :; do
      rm -rf "$1/beside"
      CCACHE_DISABLE=1 nice -n 19 cmake -S "$2" -B "$1/beside" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        >/dev/null 2>&1 && CCACHE_DISABLE=1 nice -n 19 cmake --build "$1/beside" -j"$3" >/dev/null 2>&1 \
        || sleep 5
    done' beside "$out" "$here" "$jobs" &
  compile=$!
  sleep 60 # the load average catches up
fi
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
clock_start="$(date +%s)"

"$build/bench/tavrena_bench" --benchmark_filter=-AlertTick | tee "$out/micro.txt"
ALSA_CONFIG_PATH="$here/bench/alsa-file.conf" \
  "$build/bench/tavrena_bench" --benchmark_filter=AlertTick | tee -a "$out/micro.txt"
# What an event's names under the digits cost the board: the refresh tick's CPU with names
# over the same tick without, both in each of $rounds runs in turns, their ratio a budget.
names_ratios=()
names_loads=()
for _ in $(seq "$rounds"); do
  names_loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  names_ratios+=("$("$build/bench/tavrena_bench" \
    --benchmark_filter='^BM_RefreshTickChanging(WithNames)?$' --benchmark_min_time=1 |
    awk '$1 == "BM_RefreshTickChanging" { without = $4 } $1 == "BM_RefreshTickChangingWithNames" { names = $4 }
         END { if (without > 0 && names > 0) printf "%.2f", names / without; else print "none" }')")
done
printf '%s\n' "${names_ratios[@]}" "${names_loads[@]}" | awk -v n="$rounds" '
  NR <= n { r[NR] = $1 } NR > n { l[NR - n] = $1 }
  END {
    each = ""; k = 0
    for (i = 1; i <= n; i++) {
      each = each (i > 1 ? ", " : "") r[i] " (load " l[i] ")"
      if (r[i] != "none") v[++k] = r[i] + 0
    }
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    median = k ? (k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2) : -1
    printf "| budget: the refresh tick with an event'"'"'s names / without (CPU a tick) | %s | %.2fx (median) | <= 1.10x | %s |\n",
      each, median, (k && median <= 1.10) ? "PASS" : "MISS"
  }' | tee "$out/names.md"
# The board's UDP port is the run's alone: in a network namespace of its own where one can be
# made, so that no other board or test on the machine holds it or sends to it.
own="$here/tests/in_own_network.sh"
sh "$own" "$build/bench/perf_budget" "$build/tavrena" "$build/sim/tavrena-sim" "$seconds" "$rounds" \
  | tee "$out/board.md"
sh "$own" "$build/bench/feed_bench" "$seconds" "$rounds" | tee "$out/feed.md"
# The overlay's layouts beside the floor page in the same windows: the board's page and the bar.
sh "$own" "$build/bench/feed_bench" pages "$seconds" "$rounds" "" "?layout=bar" | tee -a "$out/feed.md"
sh "$own" "$build/bench/record_bench" "$build/sim/tavrena-sim" "$seconds" "$rounds" | tee "$out/record.md"

minutes=$(( ($(date +%s) - clock_start + 59) / 60 ))
load_end="$(cut -d' ' -f1-3 /proc/loadavg)"
cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
doc="${TAVRENA_PERF_DOC:-$here/docs/performance.md}"
mkdir -p "$(dirname "$doc")"
{
  echo "# Performance"
  echo
  echo "Written by \`bash bench/run.sh $seconds $rounds\` (Release)$beside on $started, in $minutes minutes:"
  echo "$(nproc) cores ($cpu), load average $load_start at the start and $load_end at the end."
  echo "Every figure below is one that run printed. A budget is a ratio to a floor measured in"
  echo "the same run (or a difference from it), in $rounds windows of $seconds s, each window's CPU the"
  echo "process's own CPU time over its wall time after a warm-up left out. The board, the page and"
  echo "the feed run side by side with their floors, from the same records in the same windows (the board's"
  echo "latency in $rounds rounds of 100 changes a side in turns), and are judged on all the windows"
  echo "together (\"all windows\": the CPU time of all of them, the p99 of all the samples); the"
  echo "rest take strict turns with their floors and are judged on the median of the windows."
  echo "Beside each window's figure, the load average (1 min) as it began. Absolute figures are"
  echo "reported, never judged:"
  echo "on a shared virtual machine they move by a factor of two from one run to the next."
  echo
  echo "## Budgets"
  echo
  echo "| budget | each window | judged | limit | verdict |"
  echo "|---|---|---|---|---|"
  cat "$out/board.md" "$out/feed.md" "$out/record.md" "$out/names.md" | grep '^| budget: ' |
    sed 's/^| budget: /| /'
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
