#!/usr/bin/env bash
# Gostrel's spectrum display in the application, as a user meets it, on a private display
# (with a desktop's work area) and JACK server:
#  - shown from the right-click menu (hidden on a first start), the window grows by the display
#    and remembers it;
#  - a 1 kHz sine played through JACK peaks at the display's 1 kHz, the output lower than the
#    input where band 3 compresses, at 100 %, 150 %, 200 % and the desktop's scale 2;
#  - a crossover line dragged with the mouse moves its crossover, which the renderer confirms
#    through the saved state; the lowest line dragged beyond the middle one stops below it.
set -euo pipefail

app=$1 settings_tool=$2 close_window=$3 round_trip=$4 render=$5 picture=$6 artifacts=$7
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"
source "$(dirname "$0")/audio_checks.sh"
trap 'stop_started_processes; rm -rf "$work"' EXIT

export HOME="$work/home"
settings="$HOME/.config/Gostrel.settings"
mkdir -p "$HOME/.config"
display_height=168 editor_width=730 editor_height=508

start_xvfb "$close_window"
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 2560, 1600"
start_jack

product=Gostrel
source "$(dirname "$0")/app_window.sh"

size_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'; }

# 1 kHz at half scale inside band 3 (its crossovers at 500 Hz and 10 kHz), which compresses it.
state=(crossoverFreqA=500 threshold3=-30 ratio3=8)
"$settings_tool" write "$settings" jack --unmuted "${state[@]}" || fail "could not write the settings"
python3 - "$work/sine.f32" <<'EOF'
import math, struct, sys
frames = 48000 * 16
out = []
for n in range(frames):
    s = 0.5 * math.sin(2 * math.pi * 1000 * n / 48000)
    out += [s, s]
open(sys.argv[1], "wb").write(struct.pack("<%df" % len(out), *out))
EOF

#------------------------------------------------------------------------------
echo "== hidden on a first start, shown from the right-click menu"
start_app
size_hidden=$(size_of "$window")
border_width=$((${size_hidden%x*} - editor_width)) border_height=$((${size_hidden#*x} - editor_height))
origin_x=$((border_width / 2)) origin_y=$((border_height - border_width / 2))
# Right click on the face's background (below Band 1's meter); the display's item is the menu's
# last: Up from the top reaches it.
xdotool mousemove --window "$window" $((origin_x + 20)) $((origin_y + 400)) click 3
sleep 0.8
xdotool key Up
sleep 0.1
xdotool key Return
sleep 1.5
size_shown=$(size_of "$window")
[ "$size_shown" = "${size_hidden%x*}x$((${size_hidden#*x} + display_height))" ] \
    || fail "with the display shown the window is $size_shown, not $size_hidden and the display's $display_height pixels"
grep -qx open "$XDG_CONFIG_HOME/Korvane/Gostrel.display" || fail "the shown display was not remembered"

# Reads the display in a screenshot ($1) at $2 times 100 %, the window's border scaled alike.
read_display()
{
    local scale=$2
    "$picture" "$1" "$(python3 -c "print(int($origin_x * ${scale%%:*}))")" "$(python3 -c "print(int($origin_y * ${scale%%:*}))")" "${scale#*:}"
}

# Plays the sine through the running application in the background, until stopped.
player=""
play_sine()
{
    "$round_trip" "$work/sine.f32" "$work/recorded.f32" Gostrel in_ out_ 2 >"$work/round_trip.log" 2>&1 &
    player=$!
    started_pids+=($player)
    sleep 3
}

# Lets the player finish its 16 s and leave the server, as a client ends, before the application
# quits (a player killed mid-stream left the server busy with it while Gostrel closed its client).
stop_sine()
{
    local _
    for _ in $(seq 200); do kill -0 "$player" 2>/dev/null || break; sleep 0.2; done
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    forget_pid "$player"
    wait_for 10 bash -c "! jack_lsp | grep -q '^kor_'" || fail "the player's clients stayed on the server"
}

play_sine

# The peak at 1 kHz (within a point of the curve, 2 %), the output at least 6 dB under the input.
check_peak()
{
    local shot=$1 scale=$2 seen peak input output
    seen=$(read_display "$shot" "$scale")
    echo "$shot: $seen"
    peak=$(sed -n 's/.*peak_hz=\([0-9]*\).*/\1/p' <<<"$seen")
    input=$(sed -n 's/.*input_db=\([-0-9.]*\).*/\1/p' <<<"$seen")
    output=$(sed -n 's/.*output_db=\([-0-9.]*\).*/\1/p' <<<"$seen")
    [ -n "$peak" ] && [ "$peak" -ge 980 ] && [ "$peak" -le 1020 ] || fail "the sine's peak is drawn at $peak Hz, not at 1 kHz (see $shot)"
    python3 -c "import sys; sys.exit(0 if $output < $input - 6 else 1)" \
        || fail "the output ($output dB) is not drawn under the input ($input dB) where band 3 compresses (see $shot)"
}

xdotool mousemove 2550 1590
shot="$artifacts/gostrel-spectrum-app-100.png"
import -window "$window" "$shot"
check_peak "$shot" "1:1"

# 150 % and 200 % by the window system's resize, as a user drags the window's corner.
for percent in 150 200; do
    xdotool windowsize "$window" $((editor_width * percent / 100 + border_width)) $(((editor_height + display_height) * percent / 100 + border_height))
    sleep 2
    shot="$artifacts/gostrel-spectrum-app-$percent.png"
    import -window "$window" "$shot"
    [ "$(size_of "$window")" = "$((editor_width * percent / 100 + border_width))x$(((editor_height + display_height) * percent / 100 + border_height))" ] \
        || fail "at $percent % the window is $(size_of "$window")"
    # The border stays as it is; the display's origin moves by nothing, its size by the zoom.
    scale=$(python3 -c "print($percent / 100)")
    seen=$("$picture" "$shot" "$origin_x" "$origin_y" "$scale")
    echo "$shot: $seen"
    peak=$(sed -n 's/.*peak_hz=\([0-9]*\).*/\1/p' <<<"$seen")
    [ -n "$peak" ] && [ "$peak" -ge 980 ] && [ "$peak" -le 1020 ] || fail "at $percent % the sine's peak is drawn at $peak Hz (see $shot)"
done
stop_sine
quit_app
rm -f "$XDG_CONFIG_HOME/Korvane/Gostrel.editor"

echo "== at the desktop's scale 2"
printf 'Gdk/WindowScalingFactor 2\n' >"$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
xsettings_pid=$!
started_pids+=($xsettings_pid)
sleep 1
start_app
size_2=$(size_of "$window")
[ "$size_2" = "$((${size_shown%x*} * 2))x$((${size_shown#*x} * 2))" ] || fail "at the desktop's scale 2 the window is $size_2, not twice $size_shown"
play_sine
shot="$artifacts/gostrel-spectrum-app-desktop-scale-2.png"
xdotool mousemove 2550 1590
import -window "$window" "$shot"
check_peak "$shot" "2:2"
stop_sine
quit_app
kill "$xsettings_pid" 2>/dev/null || true
wait "$xsettings_pid" 2>/dev/null || true
forget_pid "$xsettings_pid"

#------------------------------------------------------------------------------
echo "== crossover lines dragged with the mouse"
start_app
play_sine
# Where a frequency lies on the display at 100 %: the plot runs from x 44 to 700, 20 Hz to 20 kHz.
x_of() { python3 -c "import math; print($origin_x + int(round(44 + 656 * math.log($1 / 20) / math.log(1000))))"; }
line_y=$((origin_y + 90))
drag()
{
    local from=$1 to=$2 steps=8 i x
    xdotool mousemove --window "$window" "$(x_of "$from")" "$line_y" mousedown 1
    for i in $(seq $steps); do
        x=$(python3 -c "print($from * ($to / $from) ** ($i / $steps))")
        xdotool mousemove --window "$window" "$(x_of "$x")" "$line_y"
        sleep 0.15
    done
    xdotool mouseup 1
    sleep 0.5
}
drag 500 2000
shot="$artifacts/gostrel-spectrum-app-dragged.png"
import -window "$window" "$shot"
drag 100 8000
stop_sine
quit_app

middle=$("$settings_tool" read "$settings" crossoverFreqA)
lowest=$("$settings_tool" read "$settings" crossoverFreqB)
echo "after the drags: lowest $lowest Hz, middle $middle Hz"
python3 -c "import sys; sys.exit(0 if 1900 <= $middle <= 2100 else 1)" || fail "the middle line dragged to 2 kHz left its crossover at $middle Hz"
python3 -c "import sys; sys.exit(0 if 100 < $lowest < $middle else 1)" \
    || fail "the lowest line dragged beyond the middle one left its crossover at $lowest Hz (the middle at $middle)"

# The renderer, given the saved state, sounds as it does given those values.
write_test_signal "$work"
"$render" --quiet --block 512 --tail 0 --bits 32 --state "$settings" "$work/input.wav" "$work/from-state.wav" || fail "the renderer refused the saved state"
"$render" --quiet --block 512 --tail 0 --bits 32 --set "crossoverFreqA=$middle" --set "crossoverFreqB=$lowest" \
    --set threshold3=-30 --set ratio3=8 "$work/input.wav" "$work/from-values.wav"
cmp -s "$work/from-state.wav" "$work/from-values.wav" || fail "the saved state does not render as the dragged crossovers"

echo "PASS: Gostrel's spectrum display from the menu, drawing a played sine at 1 kHz at 100 %, 150 %, 200 % and the desktop's scale 2, its crossover lines dragged"
