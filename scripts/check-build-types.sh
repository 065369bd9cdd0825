#!/usr/bin/env bash
# Builds the tree the way users and packagers do, with warnings as errors:
# each common build type, and RelWithDebInfo with a distribution's compiler
# flags. A warning that a compiler reports only at some optimisation level,
# or only with the fortified C library, is found here before it stops a
# packager who turned warnings into errors. The Debug build compiles each
# source on its own (no unity batches), so a source that leans on an include
# of another source of its batch is found here too.
#
#   bash scripts/check-build-types.sh                  # all five, tests included
#   bash scripts/check-build-types.sh --libraries      # libraries and programs only
#   bash scripts/check-build-types.sh distro Debug     # only the ones named
#
# Names: Debug Release RelWithDebInfo MinSizeRel distro. Build folders are
# build-types/<name>; the compiler cache is the test command's. Installs
# nothing (run scripts/bootstrap.sh first on a fresh machine).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

DISTRO_FLAGS="-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"

TESTS=ON
NAMES=()
for arg in "$@"; do
  case "$arg" in
    --libraries) TESTS=OFF ;;
    Debug|Release|RelWithDebInfo|MinSizeRel|distro) NAMES+=("$arg") ;;
    *) echo "unknown argument '$arg' (see the top of $0)" >&2; exit 2 ;;
  esac
done
[ ${#NAMES[@]} -gt 0 ] || NAMES=(distro RelWithDebInfo MinSizeRel Debug Release)

JOBS=${JOBS:-$(nproc)}
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quarel-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

RESULTS=()
status=0
for name in "${NAMES[@]}"; do
  dir="build-types/$name"
  args=(-DQUAREL_WERROR=ON -DQUAREL_BUILD_TESTS=$TESTS -DQUAREL_BUILD_BENCH=$TESTS)
  if [ "$name" = distro ]; then
    # As a distribution's package build passes them (CFLAGS, CXXFLAGS).
    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS=$DISTRO_FLAGS" "-DCMAKE_CXX_FLAGS=$DISTRO_FLAGS")
  else
    args+=(-DCMAKE_BUILD_TYPE="$name")
  fi
  [ "$name" = Debug ] && args+=(-DQUAREL_UNITY=OFF)
  t=$SECONDS
  echo "=== $name"
  if cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null && cmake --build "$dir" -j "$JOBS"; then
    RESULTS+=("$(printf '%-15s built    %5d s' "$name" $(( SECONDS - t )))")
  else
    RESULTS+=("$(printf '%-15s FAILED   %5d s' "$name" $(( SECONDS - t )))")
    status=1
  fi
done

echo
printf '%s\n' "${RESULTS[@]}"
exit $status
