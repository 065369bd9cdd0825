#!/usr/bin/env bash
# Checks the X slots of quarel_with_xvfb (given as $1) the way ctest drives
# them: tests that run one after another in a slot each get a server no
# earlier test used, a slot whose prepared server died still runs its next
# test, a test without a slot gets a server of its own, and the end of the
# run leaves no server behind. The X tools are the oracle.
set -u
wrapper=$1
for tool in Xvfb xprop xwininfo xdpyinfo xev; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: skipped"; exit 77; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/quarel-xslot-test-XXXXXX")
mkdir "$dir/slots"
export QUAREL_XSLOT_DIR="$dir/slots"
export CTEST_RESOURCE_GROUP_COUNT=1 CTEST_RESOURCE_GROUP_0=xslot CTEST_RESOURCE_GROUP_0_XSLOT=id:0,slots:1
unset QUAREL_XVFB_GLX DISPLAY
trap '"$wrapper" --end-slots; rm -rf "$dir"' EXIT

failures=0
check() {
  if [ "$1" = "$2" ]; then
    echo "ok: $3"
  else
    echo "FAILED: $3"
    echo "  expected: $1"
    echo "  got:      $2"
    failures=$((failures + 1))
  fi
}
# The process id of the server that listens on a display: the owner of the
# display's listening socket. The descriptors of every X server on the
# machine are looked at by one program: one per descriptor costs seconds
# when the test runs beside many other tests' servers.
# shellcheck disable=SC2317 # run by the tests' shells
server_pid() {
  local inode proc comm fds=() owner
  inode=$(awk -v path="/tmp/.X11-unix/X${1#:}" '$4 == "00010000" && $8 == path { print $7; exit }' /proc/net/unix)
  [ -n "$inode" ] || return 0
  for proc in /proc/[0-9]*; do
    comm=""
    read -r comm 2>/dev/null <"$proc/comm"
    [ "$comm" = Xvfb ] && fds+=("$proc/fd")
  done
  [ "${#fds[@]}" -gt 0 ] || return 0
  owner=$(find "${fds[@]}" -maxdepth 1 -lname "socket:\\[$inode\\]" -printf '%h\n' -quit 2>/dev/null)
  owner=${owner%/fd}
  [ -n "$owner" ] && echo "${owner#/proc/}"
  return 0
}
export -f server_pid
running() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
# A server told to end goes within the 10 s the wrapper gives it before
# killing it; the wrapper does not wait for its own server's end.
ended() {
  local i
  for ((i = 0; i < 200; i++)); do
    running "$1" || return 0
    sleep 0.05
  done
  return 1
}
prepared() {
  local server=""
  [ -f "$QUAREL_XSLOT_DIR/xslot-0.next" ] && read -r server <"$QUAREL_XSLOT_DIR/xslot-0.next"
  echo "${server%%:*}"
}

# A test sets a root-window property and leaves a client with a window
# behind (xev writes its first line once its window exists, and its output
# is read to the end so that it stays).
"$wrapper" bash -c '
  xprop -root -f QUAREL_LEFT_BEHIND 8s -set QUAREL_LEFT_BEHIND yes
  mkfifo "$1/ready"
  setsid sh -c "xev -geometry 100x100+0+0 2>/dev/null | { read -r line; echo \"\$line\" >\"\$0\"; exec cat >/dev/null; }" \
    "$1/ready" </dev/null >/dev/null 2>&1 &
  read -r line <"$1/ready"
  server_pid "$DISPLAY" >"$1/first"
  xwininfo -root -children | grep -c "^ *0 children\.$"' _ "$dir" >"$dir/out"
check 0 "$(cat "$dir/out")" "the first test's window is there while it runs"
first=$(cat "$dir/first")
check yes "$([ -n "$first" ] && echo yes)" "the first test's server is found"
next=$(prepared)
check yes "$(running "$next" && echo yes)" "the first test started the server of the next"

# The next test in the slot sees neither and runs on the prepared server.
"$wrapper" bash -c '
  xprop -root QUAREL_LEFT_BEHIND 2>&1
  xwininfo -root -children | grep "children\.$"
  server_pid "$DISPLAY" >"$1/second"' _ "$dir" >"$dir/out"
check "QUAREL_LEFT_BEHIND:  no such atom on any window.
     0 children." "$(cat "$dir/out")" "the next test sees no property, atom or window of the first"
check "$next" "$(cat "$dir/second")" "the next test ran on the server the first one prepared"
check yes "$(ended "$first" && echo yes)" "the first test's server ended with it"

# The prepared server dies before its test: the test starts one itself.
next=$(prepared)
kill -KILL "$next"
"$wrapper" bash -c 'xdpyinfo >/dev/null && server_pid "$DISPLAY" >"$1/third"' _ "$dir"
check 0 "$?" "a test whose prepared server was killed passes"
check yes "$(ended "$(cat "$dir/third")" && echo yes)" "its own server ended with it"
check yes "$(running "$(prepared)" && echo yes)" "and it prepared the next"

# The running test's server dies under it: the next test is not held up.
# The test's client is connected before the kill (a new connection after it
# could meet another server given the same display number).
"$wrapper" bash -c '
  xprop -root -f QUAREL_SPY 8s -set QUAREL_SPY yes
  coproc SPY { exec xprop -root -spy 2>/dev/null; }
  read -r line <&"${SPY[0]}"
  pid=$(server_pid "$DISPLAY")
  [ -n "$pid" ] || exit 3
  kill -KILL "$pid"
  wait "$SPY_PID"'
check 1 "$?" "a test whose server was killed under it fails"
"$wrapper" xdpyinfo >/dev/null
check 0 "$?" "the test after it passes"

# The program's exit status is the test's: 77 marks a skipped test.
"$wrapper" sh -c 'exit 77'
check 77 "$?" "the program's exit status passes through"

# Without a slot the test has a server of its own, gone when it ends.
CTEST_RESOURCE_GROUP_COUNT=0 "$wrapper" bash -c 'server_pid "$DISPLAY" >"$1/own"; xdpyinfo >/dev/null' _ "$dir"
check 0 "$?" "a test without a slot passes"
check yes "$(ended "$(cat "$dir/own")" && echo yes)" "its server ended with it"

# Listing tests needs no display.
check none "$("$wrapper" bash -c 'echo "${DISPLAY:-none}"' --gtest_list_tests)" "listing tests starts no server"

# The end of the run ends every server of the slots.
next=$(prepared)
"$wrapper" --end-slots
check yes "$(ended "$next" && echo yes)" "the end of the run ends the prepared server"

exit $((failures > 0))
