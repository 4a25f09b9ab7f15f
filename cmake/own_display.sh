#!/usr/bin/env bash
# Runs a test program on an X display of its own: starts Xvfb on a free
# display number, exports DISPLAY, runs the program and stops Xvfb after.
# Tests that send keys and clicks, move the focus or read pixels back from
# the screen can then run side by side without seeing each other's windows.
#   own_display.sh LOCK_FILE PROGRAM [ARGS...]
# Listing the tests (--gtest_list_tests) needs no display and starts none.
# ZARN_TEST_DISPLAYS=FIRST-LAST keeps the display numbers in that range
# (on a machine shared with other users of Xvfb); otherwise the X server
# takes the lowest free number.
# Without Xvfb the program runs on the display it was given, holding
# LOCK_FILE so that such tests still run one at a time there.
set -u
lock="$1"
shift

for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

if ! command -v Xvfb >/dev/null; then
  exec flock "$lock" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/own_display.XXXXXX") || exit 1
xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop_xvfb EXIT
trap 'exit 143' TERM INT HUP

# Starts Xvfb (on display $1 when given) and waits until it is ready: it
# writes its display number to the file then, and start_xvfb sets `number`.
# Fails when the server ended first (the number was taken) or took too
# long. Xvfb gets SIGKILL when this script dies, even by SIGKILL (a test
# killed at its time-out leaves no server behind). -noreset: an X server
# resets when its last client leaves and drops the connections being opened
# meanwhile, so a program starting just as a test's xdotool call ends could
# not open the display; a desktop's server, never without clients, does not.
start_xvfb() {
  : >"$work/number"
  setpriv --pdeathsig KILL -- Xvfb ${1:+":$1"} -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp \
    3>"$work/number" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local waited=0
  while ! grep -q '^[0-9][0-9]*$' "$work/number"; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$waited" -ge 600 ]; then
      kill "$xvfb_pid" 2>/dev/null
      wait "$xvfb_pid" 2>/dev/null
      xvfb_pid=""
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  number=$(head -n1 "$work/number")
}

number=""
range="${ZARN_TEST_DISPLAYS:-}"
if [[ "$range" =~ ^([0-9]+)-([0-9]+)$ ]]; then
  first=${BASH_REMATCH[1]}
  count=$((BASH_REMATCH[2] - first + 1))
  # Start at a random place in the range so that tests starting together
  # do not all race for the same number.
  offset=$((RANDOM % count))
  for ((i = 0; i < count; i++)); do
    start_xvfb $((first + (offset + i) % count)) && break
  done
else
  start_xvfb
fi
if [ -z "$number" ]; then
  echo "own_display.sh: no X display could be started" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$number"
# The test runs in the background so that a signal to this script is
# handled at once: the test gets it too, then Xvfb is stopped. A SIGKILL
# (ctest's time-out) ends the test with this script.
setpriv --pdeathsig KILL -- "$@" <&0 &
test_pid=$!
trap 'kill -TERM "$test_pid" 2>/dev/null; wait "$test_pid"; exit 143' TERM INT HUP
wait "$test_pid"
