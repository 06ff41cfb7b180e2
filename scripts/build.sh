#!/usr/bin/env bash
# Configures and builds the shared build tree (build/), with ccache keyed to this checkout.
# Usage: scripts/build.sh [ninja targets...]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

if [ ! -f "$root/build/build.ninja" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

cmake --build "$root/build" -- "$@"
