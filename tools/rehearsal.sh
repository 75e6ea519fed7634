#!/usr/bin/env bash
# Rehearses a whole event on the real program, as a club would before the day: a start list
# of 20 heats (two with one climber), the simulator's race over the first 15 and its false
# start over the last 5, sent over UDP to the board run with --start-list, --results and
# --web. Then checks that every running lane's result is in the results file once, that
# /results.json has each heat as the file has it and ranks the climbers as the file's lines
# give, and prints the figures (heats, lines, time taken).
#   tools/rehearsal.sh [OUTDIR] [SPEED]   (default OUTDIR: rehearsal/ in the build folder;
#                                          SPEED: the device's clock, default 3 times as fast)
# OUTDIR gets the start list, the results file, /results.json, /results as HTML, and the
# board's window at three moments: a heat decided (heat-decided.png), a false start
# (false-start.png) and the end (end.png); the page /results in Chromium (results-page.png).
# The board, the simulator and Chromium run in an X server (with openbox) and a network
# namespace of their own, so no other board on this machine sees the datagrams or holds
# the ports.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRENA_BUILD:-$here/build}"
out="$(realpath -m "${1:-$build/rehearsal}")"
speed="${2:-3}"

if [ -z "${TAVRENA_REHEARSAL_INSIDE:-}" ]; then
  [ -f "$build/build.ninja" ] ||
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  nice -n 19 cmake --build "$build" --target tavrena tavrena-sim xwd_to_png
  mkdir -p "$out"
  TAVRENA_REHEARSAL_INSIDE=1 TAVRENA_BUILD="$build" exec "$here/tests/in_own_network.sh" \
    bash "$here/tools/rehearsal.sh" "$out" "$speed"
fi

work="$(mktemp -d)"
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
say() { printf 'rehearsal: %s\n' "$*" >&2; }
started() { pids+=("$!"); }

# The start list: ten climbers, each running twice in each lane; heat 7 without a climber in
# lane B, heat 13 without one in lane A.
python3 - "$out" <<'EOF'
import sys
out = sys.argv[1]
first = ["Jana Nováková", "Eva Malá", "Petra Šťastná", "Lucie Dvořáková", "Tereza Černá",
         "Anna Králová", "Klára Veselá", "Marie Horáková", "Zuzana Pokorná", "Barbora Růžičková"]
teams = ["TJ Brno", "Sokol Praha", "HK Ostrava", "SK Liberec", "TJ Plzeň"]
rows = []
for h in range(20):
    a, b = (h % 10, (h + 3) % 10) if h < 10 else ((h + 3) % 10, h % 10)
    la, lb = (first[a], teams[a % 5]), (first[b], teams[b % 5])
    if h == 6:
        lb = ("", "")
    if h == 12:
        la = ("", "")
    rows.append(["Kvalifikace", la[0], la[1], lb[0], lb[1]])
head = "round;A;A team;B;B team\n"
lines = [";".join(r) + "\n" for r in rows]
open(f"{out}/start-list.csv", "w", encoding="utf-8").write(head + "".join(lines))
open(f"{out}/heats-1-15.csv", "w", encoding="utf-8").write(head + "".join(lines[:15]))
open(f"{out}/heats-16-20.csv", "w", encoding="utf-8").write(head + "".join(lines[15:]))
EOF
rm -f "$out/results.csv"

# A display of its own, with a window manager.
. "$here/tools/x_session.sh"
x_session 1280x800 "$work"

web=127.0.0.1:8655
began=$(date +%s.%N)
"$build/tavrena" --lan --web "$web" --start-list "$out/start-list.csv" \
  --results "$out/results.csv" >"$work/board.log" 2>&1 &
started
win=""
for _ in $(seq 100); do
  win="$(xdotool search --onlyvisible --name '^Tavrena' 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { say "the board's window did not appear"; cat "$work/board.log" >&2; exit 1; }

grab() { # FILE: the board's window with its frame, as the hall sees it
  xwd -silent -frame -id "$win" >"$work/shot.xwd"
  "$build/tests/xwd_to_png" "$work/shot.xwd" "$1"
  say "wrote $1"
}
# Grabs the window into FILE as soon as /state satisfies a Python condition on `s`, within
# SECONDS; false when it never does.
grab_when() { # SECONDS CONDITION FILE
  python3 - "$1" "$2" "http://$web/state" "$win" "$work/shot.xwd" <<'PY' || return 1
import json, subprocess, sys, time, urllib.request
seconds, condition, url, win, dump = sys.argv[1:]
until = time.monotonic() + float(seconds)
while time.monotonic() < until:
    try:
        s = json.load(urllib.request.urlopen(url, timeout=2))
        if eval(condition):
            subprocess.run(["xwd", "-silent", "-frame", "-id", win, "-out", dump], check=True)
            sys.exit(0)
    except (OSError, ValueError, KeyError, TypeError):
        pass
    time.sleep(0.02)
sys.exit(1)
PY
  "$build/tests/xwd_to_png" "$work/shot.xwd" "$3"
  say "wrote $3"
}

sim() { # SCENARIO LIST SEED
  "$build/sim/tavrena-sim" "$1" --start-list "$2" --speed "$speed" --rate 60 --seed "$3" \
    >>"$work/sim.log" 2>&1
}
sim race "$out/heats-1-15.csv" 7 &
simpid=$!
started
# The first heat decided: both places shown, the winner bright, the other grey.
grab_when 60 's["heat"]["number"]==1 and s["A"]["result"]["place"] and s["B"]["result"]["place"]' \
  "$out/heat-decided.png" || { say "heat 1 was never decided"; exit 1; }
wait "$simpid"
sim false-start "$out/heats-16-20.csv" 8 &
simpid=$!
started
grab_when 60 'any((s[l].get("result") or {}).get("status")=="false start" for l in "AB")' \
  "$out/false-start.png" || { say "no false start was shown"; exit 1; }
wait "$simpid"
sleep 1
grab "$out/end.png"
curl -s --max-time 5 "http://$web/results.json" >"$out/results.json"
curl -s --max-time 5 "http://$web/results" >"$out/results.html"
chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
  --user-data-dir="$work/chromium" --window-size=1280,1600 --virtual-time-budget=1500 \
  --timeout=5000 --screenshot="$out/results-page.png" "http://$web/results" \
  >"$work/chromium.log" 2>&1 || true
[ -s "$out/results-page.png" ] && say "wrote $out/results-page.png"
ended=$(date +%s.%N)

# The checks: the file against the start list and /results.json, the ranking from the file.
python3 - "$out" "$began" "$ended" "$speed" <<'EOF'
import csv, io, json, sys
out, began, ended, speed = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
heats = list(csv.reader(open(f"{out}/start-list.csv", encoding="utf-8"), delimiter=";"))[1:]
raw = open(f"{out}/results.csv", encoding="utf-8-sig").read()
rows = list(csv.DictReader(io.StringIO(raw)))
got = json.load(open(f"{out}/results.json", encoding="utf-8"))
problems = []
running = sum(bool(h[1]) + bool(h[3]) for h in heats)
if len(rows) != running:
    problems.append(f"{len(rows)} lines in the results file for {running} running lanes")
shown = {h["number"]: h for h in got["heats"]}
if [h["number"] for h in got["heats"]] != list(range(len(heats), 0, -1)):
    problems.append("/results.json does not have every heat, newest first")
climbers = {}
for number, h in enumerate(heats, 1):
    names = {"A": h[1], "B": h[3]}
    lines = [r for r in rows if int(r["heat"]) == number]
    expected = sorted(l for l in "AB" if names[l])
    if sorted(r["lane"] for r in lines) != expected:
        problems.append(f"heat {number}: lanes {[r['lane'] for r in lines]} for {expected}")
    falses = sum(r["status"] == "false start" for r in lines)
    if falses != (0 if number <= 15 else 1):
        problems.append(f"heat {number}: {falses} false starts")
    lanes = {l["lane"]: l for l in shown.get(number, {}).get("lanes", [])}
    for r in lines:
        if r["name"] != names[r["lane"]]:
            problems.append(f"heat {number} lane {r['lane']}: {r['name']} for {names[r['lane']]}")
        l = lanes.get(r["lane"], {})
        if (l.get("name"), l.get("status"), l.get("ms")) != (
                r["name"], r["status"], int(r["ms"]) if r["ms"] else None):
            problems.append(f"heat {number} lane {r['lane']}: /results.json has {l}")
        c = climbers.setdefault(r["name"], [[], False])
        if r["status"] == "false start":
            c[1] = True
        elif r["status"] == "finished":
            c[0].append(int(r["ms"]))
slow = float("inf")
def key(item):
    name, (times, false) = item
    times = sorted(times)
    return (2 if false else 0 if times else 1, times[0] if times else slow,
            times[1] if len(times) > 1 else slow)
expected = [name for name, _ in sorted(climbers.items(), key=key)]
ranked = [c["name"] for c in got["ranking"]["climbers"]]
if ranked != expected:
    problems.append(f"ranking {ranked}, the file gives {expected}")
for p in problems:
    print("rehearsal: WRONG:", p, file=sys.stderr)
print(f"rehearsal: {len(heats)} heats, {len(rows)} result lines "
      f"({sum(r['status'] == 'finished' for r in rows)} finished, "
      f"{sum(r['status'] == 'false start' for r in rows)} false starts, "
      f"{sum(r['status'] == 'did not finish' for r in rows)} did not finish), "
      f"{len(ranked)} climbers ranked, {ended - began:.0f} s at the device's clock x{speed}")
print("rehearsal: ranking: " + ", ".join(
    f"{c['place'] or '-'}. {c['name']} {c['best'] or ''}{' (false start)' if c['falseStart'] else ''}"
    for c in got["ranking"]["climbers"]))
sys.exit(1 if problems else 0)
EOF
