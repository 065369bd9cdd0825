#!/usr/bin/env bash
# Runs one GUI test program on an X server of its own, so tests that run in
# parallel never cover each other's windows or share root-window properties,
# and no test meets what an earlier one left on its server. Listing tests
# needs no display. The server has GLX only when the program draws with
# OpenGL (QUAREL_XVFB_GLX=1, `quarel_test(... GUI GL)`): loading the GL
# driver is most of a server's start.
#
# A server takes a second or more to start on a loaded machine. When ctest
# hands the test an X slot (`--resource-spec-file`, resource `xslot`, or
# `xslotgl` for GL) and QUAREL_XSLOT_DIR names a folder for the slots' state
# (scripts/test.sh), each test starts the server of the next test in its
# slot while it runs, and takes the one the test before it started; the
# tests of a slot run one after another, so the start no longer holds up a
# test. Without a slot, or when the slot's server is not there, the test
# starts its server itself.
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

extensions=()
[ "${QUAREL_XVFB_GLX:-0}" = 1 ] || extensions=(-extension GLX)
# The server and the keymap compilers it starts must not hold the test's
# output or the slot's lock open: ctest waits for that output to close
# before it ends a test.
xvfb=(Xvfb -screen 0 1280x1024x24 -nolisten tcp -noreset "${extensions[@]}")

# A running process is known by its id and start time ("pid:start"), so
# that an id taken again by another process is never mistaken for it. A
# server that ended is no longer running even before it has been reaped.
process_of() {
  local stat=()
  [[ "$1" =~ ^[0-9]+$ ]] && read -r -a stat 2>/dev/null <"/proc/$1/stat"
  [ -n "${stat[21]:-}" ] && [[ "${stat[2]}" != [ZX] ]] && echo "$1:${stat[21]}"
}
is_running() {
  [[ "$1" =~ ^[0-9]+:[0-9]+$ ]] && [ "$(process_of "${1%%:*}")" = "$1" ]
}
is_server() {
  local comm=""
  is_running "$1" && read -r comm 2>/dev/null <"/proc/${1%%:*}/comm" && [ "$comm" = Xvfb ]
}

# Ends a server; one that does not end on SIGTERM within 10 s is killed, so
# its end never holds up the test's.
end_server() {
  local i pid=${1%%:*}
  is_server "$1" || return 0
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 200; i++)); do
    is_running "$1" || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
}

# `with-xvfb.sh --end-slots`: the test run is over; ends the servers of
# every slot in QUAREL_XSLOT_DIR.
if [ "${1:-}" = --end-slots ]; then
  for file in "${QUAREL_XSLOT_DIR:-/nonexistent}"/*.next "${QUAREL_XSLOT_DIR:-/nonexistent}"/*.current; do
    server=""
    [ -f "$file" ] && read -r server <"$file"
    end_server "$server"
  done
  exit 0
fi

if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"   # the program skips (77) without a display
fi

run_on_own_server() {
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/quarel-xvfb-XXXXXX")
  mkfifo "$fifo"
  "${xvfb[@]}" -displayfd 3 3>"$fifo" >/dev/null 2>&1 </dev/null 9>&- &
  xpid=$!
  display=""
  # No time limit: a loaded machine may take long to start the server, and
  # a server that dies closes the pipe, which ends the read at once; a
  # server that hangs is ended by the test's own time-out.
  read -r display <"$fifo"
  rm -f "$fifo"
  if [ -z "$display" ]; then
    kill "$xpid" 2>/dev/null
    echo "with-xvfb: X server did not start" >&2
    exit 1
  fi
  trap 'end_server "$(process_of "$xpid")"; wait "$xpid" 2>/dev/null' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
  "$@" 9>&-
  exit $?
}

# The slot ctest gave this test ("id:K,slots:1"), or nothing.
slot_id() {
  local pool=$1 count=${CTEST_RESOURCE_GROUP_COUNT:-0} i type spec
  [[ "$count" =~ ^[0-9]+$ ]] || return 0
  for ((i = 0; i < count; i++)); do
    type=CTEST_RESOURCE_GROUP_$i
    [ "${!type:-}" = "$pool" ] || continue
    spec=CTEST_RESOURCE_GROUP_${i}_${pool^^}
    spec=${!spec:-}
    if [[ "$spec" =~ ^id:([A-Za-z0-9_]+),slots:1$ ]]; then
      echo "${BASH_REMATCH[1]}"
    fi
    return 0
  done
}

pool=xslot
[ "${QUAREL_XVFB_GLX:-0}" = 1 ] && pool=xslotgl
slots=${QUAREL_XSLOT_DIR:-}
id=""
[ -n "$slots" ] && [ -d "$slots" ] && id=$(slot_id "$pool")
[ -n "$id" ] || run_on_own_server "$@"

# The slot's files: the server started for the next test (.next) and its
# display number, which the server writes once it accepts clients
# (.next-display); the server of the last test, ended when it ended
# (.current).
state="$slots/$pool-$id"
# ctest gives a slot to one test at a time; the lock also keeps out a second
# ctest run that was handed the same folder.
exec 9>"$state.lock"
if ! flock -w 60 9; then
  exec 9>&-
  run_on_own_server "$@"
fi

# The last test's server was told to end as that test ended; one that is
# still there (or a test stopped before its end) is ended here.
server=""
[ -f "$state.current" ] && read -r server <"$state.current"
end_server "$server"

server="" display=""
[ -f "$state.next" ] && read -r server <"$state.next"
# Usually long ready; a server that dies before it is ends the wait.
while is_running "$server"; do
  read -r display 2>/dev/null <"$state.next-display"
  [[ "$display" =~ ^[0-9]+$ ]] && break
  display=""
  sleep 0.02
done
is_server "$server" || display=""
if [ -z "$display" ]; then
  end_server "$server"
  fifo="$state.fifo"
  rm -f "$fifo"
  mkfifo "$fifo"
  setsid "${xvfb[@]}" -displayfd 3 3>"$fifo" >/dev/null 2>&1 </dev/null 9>&- &
  xpid=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  if [ -z "$display" ]; then
    kill "$xpid" 2>/dev/null
    echo "with-xvfb: X server did not start" >&2
    exit 1
  fi
  server=$(process_of "$xpid")
fi
# Recorded before it leaves .next, so that the end of the run finds every
# server even when this test is stopped on the way.
echo "$server" >"$state.current"
rm -f "$state.next" "$state.next-display"

# The next test's server; out of this test's session, so that it outlives
# the test and a signal to the test's processes does not reach it.
setsid "${xvfb[@]}" -displayfd 3 3>"$state.next-display" >/dev/null 2>&1 </dev/null 9>&- &
process_of "$!" >"$state.next"

# The next test in the slot makes sure that the server has ended.
trap 'is_server "$server" && kill "${server%%:*}" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@" 9>&-
exit $?
