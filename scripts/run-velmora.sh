#!/usr/bin/env bash
# Builds Velmora's application and starts it on the current display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" Velmora_Standalone
exec "$root/build/bin/Velmora" "$@"
