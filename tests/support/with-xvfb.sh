#!/usr/bin/env bash
# Runs one GUI test program on an X server of its own, so tests that run in
# parallel never cover each other's windows or share root-window properties.
# Listing tests needs no display. The server has GLX only when the program
# draws with OpenGL (QUAREL_XVFB_GLX=1, `quarel_test(... GUI GL)`): loading
# the GL driver is most of a server's start, and every GUI test starts one.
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
extensions=()
[ "${QUAREL_XVFB_GLX:-0}" = 1 ] || extensions=(-extension GLX)
# The server and the keymap compilers it starts must not hold the test's
# output open: ctest waits for that output to close before it ends a test.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "${extensions[@]}" 3>"$fifo" >/dev/null 2>&1 </dev/null &
xpid=$!
display=""
# No time limit: a loaded machine may take long to start the server, and a
# server that dies closes the pipe, which ends the read at once; a server
# that hangs is ended by the test's own time-out.
read -r display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  kill "$xpid" 2>/dev/null
  echo "with-xvfb: X server did not start" >&2
  exit 1
fi
# A server that does not end on SIGTERM within 10 s is killed, so its
# end never holds up the test's.
cleanup() {
  kill "$xpid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$xpid" 2>/dev/null && kill -KILL "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
}
trap cleanup EXIT INT TERM
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
exit $?
