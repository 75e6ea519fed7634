# Sourced by the tools that drive the board in a display of their own (screenshots.sh,
# rehearsal.sh): x_session SIZE LOGDIR starts Xvfb at SIZE (e.g. 1920x1080) on the first free
# display number from 90 on, waits until it answers, then starts openbox. The caller defines
# `say` and `started` (which keeps the last background job's pid for its clean-up).
x_session() {
  local d=90
  while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
  export DISPLAY=":$d"
  Xvfb "$DISPLAY" -screen 0 "$1x24" -nolisten tcp >"$2/xvfb.log" 2>&1 &
  started
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { say "Xvfb did not start"; exit 1; }
  openbox >"$2/openbox.log" 2>&1 &
  started
  sleep 1
}
