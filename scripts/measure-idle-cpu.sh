#!/usr/bin/env bash
# How much of one core the Gostrel application uses with its window open, on a JACK server at
# 48 kHz with 512-sample periods: with its spectrum display hidden and silence in; then shown,
# with silence in and with pink noise in (played through JACK). CPU time of the process from
# /proc over 10-s windows, five of each (shared machines are noisy: the median is the figure),
# then the share of each thread over one more window.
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
"$root/build/tests/e2e/gostrel_settings_tool" write "$HOME/.config/Gostrel.settings" jack --unmuted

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

# Pink noise (Paul Kellett's filter), longer than the measure of it, for the JACK player.
python3 - "$work/pink.f32" <<'EOF'
import random, struct, sys
random.seed(9)
b = [0.0] * 7
out = []
for n in range(48000 * 90):
    w = random.uniform(-1, 1)
    b[0] = 0.99886 * b[0] + w * 0.0555179; b[1] = 0.99332 * b[1] + w * 0.0750759
    b[2] = 0.96900 * b[2] + w * 0.1538520; b[3] = 0.86650 * b[3] + w * 0.3104856
    b[4] = 0.55000 * b[4] + w * 0.5329522; b[5] = -0.7616 * b[5] - w * 0.0168980
    pink = (sum(b[:6]) + b[6] + w * 0.5362) * 0.05
    b[6] = w * 0.115926
    out += [pink, pink]
open(sys.argv[1], "wb").write(struct.pack("<%df" % len(out), *out))
EOF

for display in closed open; do
    mkdir -p "$XDG_CONFIG_HOME/Korvane"
    echo $display >"$XDG_CONFIG_HOME/Korvane/Gostrel.display"
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    started_pids+=($app_pid)
    wait_for 30 bash -c "jack_lsp | grep -q '^Gostrel:'" || fail "Gostrel did not register with JACK"
    sleep 3

    measure "display $display, silence in:   "

    if [ $display = open ]; then
        "$root/build/tests/e2e/jack_round_trip" "$work/pink.f32" "$work/recorded.f32" Gostrel in_ out_ 2 >"$work/player.log" 2>&1 &
        player=$!
        started_pids+=($player)
        sleep 2
        [[ "$(jack_lsp -c | grep -A2 '^Gostrel:in_1')" == *kor_player* ]] || fail "the pink noise does not reach Gostrel"
        measure "display $display, pink noise in:"
        kill "$player" 2>/dev/null || true
        wait "$player" 2>/dev/null || true
        forget_pid "$player"
    fi

    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    forget_pid "$app_pid"
done
