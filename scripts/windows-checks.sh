#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows deliverables, their
# installer and our Windows test hosts (build-windows/, ccache shared), then runs them under
# Wine in a throw-away prefix (tests/windows/under_wine.sh). Needs the Linux build (build/)
# for the reference renders and the presets.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/package-windows.sh" >/dev/null
"$root/scripts/build-windows.sh" vst3_check vst2_check clap_check
"$root/tests/windows/under_wine.sh" "$root" "$root/build-windows" "$root/build" "$root/build/artifacts"
