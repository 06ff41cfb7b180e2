#!/usr/bin/env bash
# Runs a test program that opens windows on a private X display of its own, stopped by PID
# however the program ends.
set -euo pipefail

close_window=$1; shift
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
source "$here/../e2e/session.sh"
trap 'stop_started_processes; rm -rf "$work"' EXIT

start_xvfb "$close_window"
"$@"
