#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build under a virtual display (GUI tests included), then the wx-free
# file-format and engine tests again under AddressSanitizer and UBSan, with
# each fuzz target mutating its seeds for a few seconds (label `fuzz`,
# fuzz/README.md), and the application's pointer-click tests (pages and
# controls that a click destroys), so that a use after free fails here.
# Warnings are errors in both builds (a plain configure leaves them off).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

JOBS=$(nproc)
# Each wx compile takes ~320 MB; 2 GB a job keeps small machines safe.
MEM_JOBS=$(( $(awk '/MemTotal/ {print $2}' /proc/meminfo) / 2000000 ))
[ "$MEM_JOBS" -lt "$JOBS" ] && JOBS=$MEM_JOBS
[ "$JOBS" -lt 1 ] && JOBS=1

export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"

# The tests' scratch files go to a folder of this tree, emptied before and
# after the run, so a run never leaves files behind in the shared /tmp.
# Each test process makes its own folder in it (tests/support/ProcessFolders.h).
export TMPDIR="$PWD/build-tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAREL_WERROR=ON
cmake --build build -j "$JOBS"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQUAREL_HEADLESS_ONLY=ON -DQUAREL_APP_GUI_TESTS=ON -DQUAREL_SANITIZE=ON -DQUAREL_BUILD_BENCH=OFF \
  -DQUAREL_WERROR=ON
cmake --build build-asan -j "$JOBS"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j "$JOBS" -LE gui)
# GTK and fontconfig keep their caches until exit: no leak report there.
(cd build-asan && ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" \
  ctest --output-on-failure -j "$JOBS" -L gui -R PointerClicks)

# Every test, GUI ones included, under one virtual X server.
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$JOBS"
