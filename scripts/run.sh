#!/usr/bin/env bash
# Installs what is missing, builds QuarelProfiler and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# The compiler cache the test command uses (scripts/test.sh).
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarel-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target QuarelProfiler
exec ./build/app/QuarelProfiler "$@"
