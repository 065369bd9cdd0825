#!/usr/bin/env bash
# Runs one GUI test program on an X server of its own, so tests that run in
# parallel never cover each other's windows or share root-window properties.
# Listing tests needs no display.
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"   # the program skips (77) without a display
fi

fifo=$(mktemp -u "${TMPDIR:-/tmp}/quarel-xvfb-XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xpid=$!
display=""
read -r -t 20 display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  kill "$xpid" 2>/dev/null
  echo "with-xvfb: X server did not start" >&2
  exit 1
fi
cleanup() { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
trap cleanup EXIT INT TERM
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
exit $?
