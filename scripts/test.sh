#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the GoogleTest suites, the end-to-end runs
# (Xvfb, JACK, the plug-in in a host of our own, valgrind), the Windows build under Wine, then
# the sanitizer builds with their tests and bounded fuzzing. Installs what is missing first.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"

# Two at a time on two cores; the end-to-end runs, which own a display and an audio server,
# run alone.
(cd "$root/build" && ctest --output-on-failure --timeout 900 -j2 "$@")

# The Windows build, cross-compiled and run under Wine.
"$root/scripts/windows-checks.sh"

"$root/scripts/sanitizer-checks.sh"
