#!/usr/bin/env bash
# Cross-builds the 64-bit Windows deliverables on Linux (build-windows/), with MinGW-w64 and the
# static codec libraries scripts/build-windows-deps.sh makes; ccache is shared with the Linux
# build. Installs what is missing first.
# Usage: scripts/build-windows.sh [ninja targets...]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh" windows
"$root/scripts/build-windows-deps.sh" "$root/build-windows-deps"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

if [ ! -f "$root/build-windows/build.ninja" ]; then
    cmake -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DKOR_WINDOWS_DEPS="$root/build-windows-deps/prefix"
fi

cmake --build "$root/build-windows" -- "$@"
