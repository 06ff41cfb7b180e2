#!/usr/bin/env bash
# How much of one core the Gostrel application uses with its window open, on a JACK server at
# 48 kHz with 512-sample periods: once with silence in, once with a steady sine (JACK's
# simple client) moving the meters. CPU time of the process from /proc over 10 s each.
# Not part of the test command: a measurement to run by hand.
#   scripts/measure-idle-cpu.sh [path to Gostrel, default build/bin/Gostrel]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
app=${1:-$root/build/bin/Gostrel}
work=$(mktemp -d)
source "$root/tests/e2e/session.sh"

export HOME="$work/home"
mkdir -p "$HOME/.config"
start_xvfb "$root/build/tests/e2e/close_window"
start_jack
"$root/build/tests/e2e/gostrel_settings_tool" write "$HOME/.config/Gostrel.settings" jack

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
started_pids+=($app_pid)
wait_for 30 bash -c "jack_lsp | grep -q '^Gostrel:'" || fail "Gostrel did not register with JACK"
sleep 3

percent_of_a_core()
{
    local before after ticks
    before=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
    sleep 10
    after=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
    ticks=$(getconf CLK_TCK)
    awk -v t=$((after - before)) -v hz="$ticks" 'BEGIN { printf "%.1f", 100 * t / (10 * hz) }'
}

echo "silence in:      $(percent_of_a_core) % of one core"

jack_simple_client >"$work/sine.log" 2>&1 &
started_pids+=($!)
wait_for 10 bash -c "jack_lsp | grep -q '^jack_simple_client:output1'" || fail "the sine client did not start"
inputs=($(jack_lsp | grep '^Gostrel:' | grep -i 'in' | head -2))
jack_connect jack_simple_client:output1 "${inputs[0]}"
jack_connect jack_simple_client:output2 "${inputs[1]}"
sleep 2

echo "steady sine in:  $(percent_of_a_core) % of one core"
