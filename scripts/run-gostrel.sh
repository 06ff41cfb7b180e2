#!/usr/bin/env bash
# Builds Gostrel and starts it on the current display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" Gostrel_Standalone
exec "$root/build/bin/Gostrel" "$@"
