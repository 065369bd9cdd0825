#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build (GUI tests included, each GUI test process on an X server of its own,
# started while the process before it in its X slot runs), then
# the wx-free file-format and engine tests again under AddressSanitizer and
# UBSan, with each fuzz target mutating its seeds for a few seconds (label
# `fuzz`, fuzz/README.md), and the application's pointer-click tests (pages
# and controls that a click destroys), so that a use after free fails here.
# Warnings are errors in both builds.
#
# QUAREL_REPEAT=n runs the tests n times in a row on one build, so that a
# test that fails only now and then shows itself. The run ends with the time
# of each stage, the 15 slowest tests and, with failures, which run had
# them; the ctest logs stay in build/test-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

REPEAT=${QUAREL_REPEAT:-1}
if ! [[ "$REPEAT" =~ ^[1-9][0-9]*$ ]]; then
  echo "QUAREL_REPEAT must be a whole number of runs (1 or more), not '$REPEAT'" >&2
  exit 2
fi

bash scripts/bootstrap.sh

JOBS=$(nproc)
# Each wx compile takes ~320 MB; 2 GB a job keeps small machines safe.
MEM_JOBS=$(( $(awk '/MemTotal/ {print $2}' /proc/meminfo) / 2000000 ))
[ "$MEM_JOBS" -lt "$JOBS" ] && JOBS=$MEM_JOBS
[ "$JOBS" -lt 1 ] && JOBS=1
# GUI tests spend much of their time waiting for X and for their windows:
# twice as many as there are cores keeps the processors busy (with half as
# many again, a quarter of 8 cores stayed idle). A test process takes well
# under 1 GB.
TEST_JOBS=$(( 2 * JOBS ))
SAN_JOBS=$JOBS
# On a machine of a few cores, often shared with other work, a few tests
# waiting for their windows, terminals or threads leave a core idle or to
# the other work: twice as many tests as cores.
BUILD_JOBS=$JOBS
if [ "$JOBS" -le 4 ]; then
  TEST_JOBS=$(( 2 * JOBS + 1 ))
  SAN_JOBS=$(( 2 * JOBS ))
  # The same for the builds: from a warm cache most steps are links and
  # cache reads, which wait on the disk; as many as memory allows.
  BUILD_JOBS=$(( 2 * JOBS ))
  [ "$MEM_JOBS" -lt "$BUILD_JOBS" ] && BUILD_JOBS=$MEM_JOBS
  [ "$BUILD_JOBS" -lt "$JOBS" ] && BUILD_JOBS=$JOBS
fi
MEM_TEST_JOBS=$(( $(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1000000 ))
[ "$MEM_TEST_JOBS" -lt "$TEST_JOBS" ] && TEST_JOBS=$MEM_TEST_JOBS
[ "$TEST_JOBS" -lt "$JOBS" ] && TEST_JOBS=$JOBS
[ "$SAN_JOBS" -gt "$TEST_JOBS" ] && SAN_JOBS=$TEST_JOBS

# The compiler cache lives in the user's cache folder, not in the clone, and
# paths are hashed relative to the clone: a run on the machine that built
# the change (with the same flags) reuses its objects, whichever clone.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarel-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# The tests' scratch files go to a folder of this tree, emptied before and
# after the run, so a run never leaves files behind in the shared /tmp.
# Each test process makes its own folder in it (tests/support/ProcessFolders.h).
export TMPDIR="$ROOT/build-tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"

# One X slot per parallel test, one set for the GUI tests and one for those
# that draw with OpenGL: a slot's tests run one after another, and each
# starts the server of the next while it runs (tests/support/WithXvfb.cpp).
# The servers left when the run ends, fails or is stopped are ended here.
export QUAREL_XSLOT_DIR="$TMPDIR/xslots"
mkdir -p "$QUAREL_XSLOT_DIR"
end_run() {
  for with_xvfb in build/tests/support/quarel_with_xvfb build-asan/tests/support/quarel_with_xvfb; do
    [ -x "$with_xvfb" ] && "$with_xvfb" --end-slots && break
  done
  rm -rf "$TMPDIR"
}
trap end_run EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

STAGES=()
stage_done() { STAGES+=("$(printf '%-34s %5d s' "$1" $(( SECONDS - $2 )))"); }

# The sanitizer tree: the libraries at -O1, the tests' own code at -O0; it
# compiles in half the time and the work is in the libraries. It is
# configured beside the Release tree (each takes a core for several seconds).
t=$SECONDS
mkdir -p build-asan
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQUAREL_HEADLESS_ONLY=ON -DQUAREL_APP_GUI_TESTS=ON -DQUAREL_SANITIZE=ON -DQUAREL_BUILD_BENCH=OFF \
  -DQUAREL_TEST_OPTIMIZATION=-O0 -DQUAREL_WERROR=ON >build-asan/configure.log 2>&1 &
SAN_CONFIGURE=$!
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAREL_WERROR=ON
if ! wait "$SAN_CONFIGURE"; then
  cat build-asan/configure.log >&2
  exit 1
fi
cmake --build build -j "$BUILD_JOBS"
stage_done "build (Release)" "$t"

t=$SECONDS
cmake --build build-asan -j "$BUILD_JOBS"
stage_done "build (sanitizers)" "$t"

XSLOTS="$QUAREL_XSLOT_DIR/resources.json"
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{\n'
  for pool in xslot xslotgl; do
    printf '  "%s": [' "$pool"
    for ((i = 0; i < TEST_JOBS; i++)); do
      printf '%s{"id": "%d", "slots": 1}' "$([ "$i" -gt 0 ] && echo ', ')" "$i"
    done
    printf ']%s\n' "$([ "$pool" = xslot ] && echo ,)"
  done
  printf '}]}\n'
} >"$XSLOTS"

# ctest starts the tests it has timed before longest first, but a fresh tree
# has no times and it starts them in the order they were declared: a long
# test declared late then runs on alone at the end of its stage. The times
# of the longer tests (2 s or more, from a run on 8 cores; refreshed from
# <tree>/Testing/Temporary/CTestCostData.txt) stand in until the tree has
# its own.
for tree in build:release build-asan:sanitizers; do
  costs="${tree%%:*}/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "scripts/test-costs/${tree#*:}.txt" "$costs"
  fi
done

LOGS="$ROOT/build/test-logs"
rm -rf "$LOGS" && mkdir -p "$LOGS"
FAILED_RUNS=()

# ctest with its output kept in $LOGS/<name>.log; false when a test failed.
# A test program that had not ended 20 s after its tests ran was ended by its
# guard (tests/support/ExitGuard.h) with their result; what held it up, which
# ctest does not show for a test that passed, goes to $LOGS/<name>-stalled.txt.
# Every test's output, for the case times below, goes to $LOGS/<name>.out.
logged_ctest() {
  local name=$1 dir=$2 status=0
  shift 2
  (cd "$dir" && "$@") 2>&1 | tee "$LOGS/$name.log" || status=$?
  cp "$dir/Testing/Temporary/LastTest.log" "$LOGS/$name.out" 2>/dev/null || true
  grep -a -B3 -A80 'has not ended [0-9]* s after its tests ran' "$LOGS/$name.out" \
    >"$LOGS/$name-stalled.txt" 2>/dev/null || rm -f "$LOGS/$name-stalled.txt"
  return $status
}

for run in $(seq 1 "$REPEAT"); do
  suffix=""
  if [ "$REPEAT" -gt 1 ]; then
    suffix="-run$run"
    echo "=== test run $run of $REPEAT"
  fi
  failed=""

  t=$SECONDS
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  logged_ctest "sanitizers$suffix" build-asan ctest --output-on-failure -j "$SAN_JOBS" -LE gui || failed+=" sanitizers"
  # GTK and fontconfig keep their caches until exit: no leak report there.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" \
    logged_ctest "sanitizers-gui$suffix" build-asan ctest --output-on-failure -j "$SAN_JOBS" -L gui -R PointerClicks \
      --resource-spec-file "$XSLOTS" \
    || failed+=" sanitizers-gui"
  unset ASAN_OPTIONS UBSAN_OPTIONS
  stage_done "tests (sanitizers)$suffix" "$t"

  # Every test; each GUI test has an X server of its own, the rest share
  # this one.
  t=$SECONDS
  logged_ctest "release$suffix" build \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$TEST_JOBS" --resource-spec-file "$XSLOTS" \
    || failed+=" release"
  stage_done "tests (Release, GUI)$suffix" "$t"

  [ -n "$failed" ] && FAILED_RUNS+=("run $run:$failed")
done

echo
echo "Stage times ($BUILD_JOBS build jobs; $SAN_JOBS for the sanitizer tests, $TEST_JOBS for the Release and GUI tests):"
printf '  %s\n' "${STAGES[@]}"

echo
echo "The 15 slowest tests:"
# A test that ran alone: ctest's result line,
#   "  12/1610 Test  #123: program:Suite.Name ....   Passed   12.34 sec".
# Cases that shared a process ("program:Suite.*", cmake/QuarelTestBatches.cmake):
# each case's own time in gtest's output, "[       OK ] Suite.Name (1234 ms)".
# awk reads to the end: head would close the pipe early and, under pipefail,
# sort's SIGPIPE would fail a run whose tests all passed.
for log in "$LOGS"/*.log; do
  stage=$(basename "$log" .log)
  sed -nE '/ Test +#[0-9]+: [^ ]+\.\*/d; s/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1 '"$stage"'/p' "$log"
  if [ -f "$LOGS/$stage.out" ]; then
    awk -v stage="$stage" '
      /^[0-9]+\/[0-9]+ Test: / { name = $3; batch = (name ~ /\.\*/); sub(/:.*/, ":", name) }
      batch && /^\[ +(OK|FAILED) +\] [^ ]+ \([0-9]+ ms\)$/ {
        ms = $(NF - 1); sub(/\(/, "", ms); printf "%.2f %s%s %s\n", ms / 1000, name, $(NF - 2), stage }' "$LOGS/$stage.out"
  fi
done | sort -rn | awk 'NR <= 15 { printf "  %8.2f s  %s  (%s)\n", $1, $2, $3 }'

stalled=("$LOGS"/*-stalled.txt)
if [ -e "${stalled[0]}" ]; then
  echo
  echo "Test programs ended by their guard after their tests ran (what held them up is in these logs):"
  printf '  %s\n' "${stalled[@]}"
fi

if [ ${#FAILED_RUNS[@]} -gt 0 ]; then
  echo
  echo "Failed tests ($(printf '%s; ' "${FAILED_RUNS[@]}")the logs are in $LOGS):"
  for log in "$LOGS"/*.log; do
    # ctest also lists skipped tests this way; they did not fail.
    sed -nE '/\((Skipped|Disabled)\)$/d; s/^[[:space:]]*[0-9]+ - ([^ ]+) \((.*)\)$/  \1 (\2, '"$(basename "$log" .log)"')/p' "$log"
  done
  # Which of a shared process's cases failed.
  cases=$(sed -nE 's/^\[  FAILED  \] ([^ ]+) \([0-9]+ ms\)$/    \1/p' "$LOGS"/*.log | sort -u)
  if [ -n "$cases" ]; then
    printf 'Failed cases:\n%s\n' "$cases"
  fi
  exit 1
fi
