#!/usr/bin/env bash
# Installs what is missing, builds QuarelProfiler and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target QuarelProfiler
exec ./build/app/QuarelProfiler "$@"
