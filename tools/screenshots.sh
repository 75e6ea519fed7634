#!/usr/bin/env bash
# Makes the pictures in README.md and docs/ from the real program, so that they never go stale:
# the board's window during a race, a lane in alert, the lanes grey after the device went
# quiet, the board full screen at 1920 x 1080, and the web feed's page, one lane and the lower third in Chromium.
#   tools/screenshots.sh [OUTDIR]      (default docs/img)
# The board, the simulator and Chromium run in an X server and a network namespace of their
# own, so no other board on this machine sees the simulator's datagrams or holds the ports.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs/img}")"

if [ -z "${TAVRENA_SHOTS_INSIDE:-}" ]; then
  bash "$here/tools/install-deps.sh"
  build="$here/build"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target tavrena tavrena-sim xwd_to_png
  mkdir -p "$out"
  TAVRENA_SHOTS_INSIDE=1 TAVRENA_BUILD="$build" exec "$here/tests/in_own_network.sh" \
    bash "$here/tools/screenshots.sh" "$out"
fi

build="$TAVRENA_BUILD"
work="$(mktemp -d)"
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

say() { printf 'screenshots: %s\n' "$*" >&2; }
started() { pids+=("$!"); }

# A display of its own, with a window manager.
. "$here/tools/x_session.sh"
x_session 1920x1080 "$work"

web=127.0.0.1:8655
"$build/tavrena" --lan --id 0 --web "$web" >"$work/board.log" 2>&1 &
board=$!
started
win=""
for _ in $(seq 100); do
  win="$(xdotool search --onlyvisible --name '^Tavrena' 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { say "the board's window did not appear"; cat "$work/board.log" >&2; exit 1; }

grab_window() { # WINDOW FILE: the window with its frame, as the desktop shows it
  xwd -silent -frame -id "$1" >"$work/shot.xwd"
  "$build/tests/xwd_to_png" "$work/shot.xwd" "$2"
  say "wrote $2"
}
grab_screen() {
  xwd -silent -root >"$work/shot.xwd"
  "$build/tests/xwd_to_png" "$work/shot.xwd" "$1"
  say "wrote $1"
}
page() { # URL WIDTH HEIGHT FILE [chromium options]: the page after it has followed the stream
  local url="$1" w="$2" h="$3" file="$4"
  shift 4
  # The stream never ends, so Chromium is told when to take the picture.
  chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/chromium" --window-size="$w,$h" --virtual-time-budget=1500 \
    --timeout=4000 --screenshot="$file" "$@" "$url" >"$work/chromium.log" 2>&1 || true
  [ -s "$file" ] || { say "Chromium made no picture of $url"; cat "$work/chromium.log" >&2; exit 1; }
  say "wrote $file"
}

# A race: both lanes running, the switch line naming the closed switches.
"$build/sim/tavrena-sim" race >"$work/sim.log" 2>&1 &
sim=$!
started
sleep 4.2
grab_window "$win" "$out/board.png"
page "http://$web/" 1029 700 "$out/page.png"
page "http://$web/?lane=A" 1011 306 "$out/overlay-lane.png"
# The lower third over the feed's still picture of a bright and a dark wall.
page "http://$web/test?layout=bar" 1280 720 "$out/overlay-bar.png"
kill "$sim" 2>/dev/null || true

# A false start: the lane's background blinks red with the tone.
"$build/sim/tavrena-sim" false-start >"$work/sim.log" 2>&1 &
sim=$!
started
red=0
for _ in $(seq 40); do
  sleep 0.25
  xwd -silent -frame -id "$win" >"$work/shot.xwd"
  if "$build/tests/xwd_to_png" --if-red "$work/shot.xwd" "$out/board-alert.png"; then
    red=1
    break
  fi
done
[ "$red" = 1 ] || { say "no red phase was caught in 10 s"; exit 1; }
say "wrote $out/board-alert.png (red phase)"
kill "$sim" 2>/dev/null || true

# The device gone quiet: the lanes grey after about a second.
sleep 2
grab_window "$win" "$out/board-grey.png"

# Full screen at 1920 x 1080 during a race.
"$build/sim/tavrena-sim" race >"$work/sim.log" 2>&1 &
sim=$!
started
xdotool windowactivate --sync "$win" key F11
sleep 4
grab_screen "$out/fullscreen.png"
kill "$sim" 2>/dev/null || true

kill "$board" 2>/dev/null || true
say "done: $out"
