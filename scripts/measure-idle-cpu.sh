#!/usr/bin/env bash
# How much of one core the Gostrel application uses with its window open, on a JACK server at
# 48 kHz with 512-sample periods: once with silence in, once with a steady sine (JACK's
# simple client) moving the meters. CPU time of the process from /proc over 10-s windows,
# five of each (shared machines are noisy: the median is the figure), then the share of each
# thread over one more window.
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

# Run time (ns) and voluntary context switches of each thread.
thread_times()
{
    local task
    for task in /proc/$app_pid/task/*; do
        echo "$(basename "$task") $(tr ' ' _ <"$task/comm") $(cut -d' ' -f1 "$task/schedstat") $(awk '/^voluntary_ctxt/ { print $2 }' "$task/status")"
    done | LC_ALL=C sort -k1,1
}

measure()
{
    local label=$1 windows=() i
    for i in 1 2 3 4 5; do
        windows+=("$(percent_of_a_core)")
    done
    echo "$label  windows: ${windows[*]} % of one core, median $(printf '%s\n' "${windows[@]}" | sort -n | sed -n 3p) %"

    thread_times >"$work/threads-before"
    sleep 10
    thread_times >"$work/threads-after"
    LC_ALL=C join "$work/threads-before" "$work/threads-after" |
        awk '$6 - $3 >= 1e6 { printf "    thread %-12s %5.2f %% of one core, %4d wake-ups a second\n", $2, ($6 - $3) / 1e8, ($7 - $4) / 10 }'
}

measure "silence in:    "

jack_simple_client >"$work/sine.log" 2>&1 &
started_pids+=($!)
wait_for 10 bash -c "jack_lsp | grep -q '^jack_simple_client:output1'" || fail "the sine client did not start"
inputs=($(jack_lsp | grep '^Gostrel:' | grep -i 'in' | head -2))
jack_connect jack_simple_client:output1 "${inputs[0]}"
jack_connect jack_simple_client:output2 "${inputs[1]}"
sleep 2

measure "steady sine in: "
