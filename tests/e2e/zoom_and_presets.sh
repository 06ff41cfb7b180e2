#!/usr/bin/env bash
# A product's application at the size its user wants, with the presets at hand, on a private
# display (with a desktop's work area) and JACK server:
#  - with the desktop's scale at 2 (an XSETTINGS daemon, as desktops run one) the window opens
#    at twice its size;
#  - resized by the window system to 150 %, it shows the editor at 150 % with the aspect held,
#    and opens at 150 % after a restart;
#  - started without its audio server, the "No audio device is running" bar takes room above
#    the editor: the window grows by the bar, and the editor's top (Gostrel's crossover
#    readouts) stays in view;
#  - Gostrel's presets through the right-click menu as a user drives it (mouse, then keys):
#    each factory preset loaded sounds as its file, "Save Preset..." writes a file the renderer
#    reads to the same sound, and "Load Preset..." refuses a damaged preset with a message,
#    changing nothing.
set -euo pipefail

product=$1 app=$2 settings_tool=$3 close_window=$4 render=$5 presets=$6 artifacts=$7
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"
source "$(dirname "$0")/audio_checks.sh"

export HOME="$work/home"
settings="$HOME/.config/$product.settings"
program=${product,,}
mkdir -p "$HOME/.config"
case $product in
    Gostrel) editor_width=730 editor_height=508 ;; # the face and its panel bar
    Velmora) editor_width=464 editor_height=492 ;; # the face and its panel bar
esac

start_xvfb "$close_window"
# A desktop's window manager sets the work area; JUCE reads the display's scale only then.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 2560, 1600"
start_jack

source "$(dirname "$0")/app_window.sh"

# The desktop's scale as GTK's setting tells it (JUCE reads it from the XSETTINGS owner).
desktop_scale_2()
{
    printf 'Gdk/WindowScalingFactor 2\n' >"$work/xsettingsd.conf"
    xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
    xsettings_pid=$!
    started_pids+=($xsettings_pid)
    sleep 1
}

desktop_scale_1()
{
    kill "$xsettings_pid"
    wait "$xsettings_pid" 2>/dev/null || true
    forget_pid "$xsettings_pid"
}

size_of()
{
    xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'
}

"$settings_tool" write "$settings" jack || fail "could not write settings"

#------------------------------------------------------------------------------
echo "== at 100 %, then at the desktop's scale 2"
start_app
size_100=$(size_of "$window")
import -window "$window" "$artifacts/$program-zoom-100.png"
quit_app
width_100=${size_100%x*} height_100=${size_100#*x}
border_width=$((width_100 - editor_width)) border_height=$((height_100 - editor_height))
[ "$border_width" -ge 0 ] && [ "$border_height" -ge 0 ] || fail "the window ($size_100) cannot hold the editor"

desktop_scale_2
start_app
size_200=$(size_of "$window")
import -window "$window" "$artifacts/$program-desktop-scale-2.png"
quit_app
desktop_scale_1
[ "$size_200" = "$((width_100 * 2))x$((height_100 * 2))" ] \
    || fail "at the desktop's scale 2 the window is $size_200, not twice $size_100"
echo "window at 100 %: $size_100; at the desktop's scale 2: $size_200"

#------------------------------------------------------------------------------
echo "== left near the screen's corner at scale 1, started at the desktop's scale 2"
start_app
xdotool windowmove "$window" 1800 1080
sleep 1
quit_app
desktop_scale_2
start_app
read -r x y < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
placed=$(size_of "$window")
import -window root "$artifacts/$program-restored-at-scale-2.png"
quit_app
desktop_scale_1
[ "$placed" = "$size_200" ] || fail "restored at the desktop's scale 2 the window is $placed, not $size_200"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + ${placed%x*})) -le 2560 ] && [ $((y + ${placed#*x})) -le 1600 ] \
    || fail "restored at the desktop's scale 2 the window lies at $x,$y with its $placed, partly off the 2560 x 1600 screen"
echo "restored at the desktop's scale 2: $placed at $x,$y, on the screen"
rm -f "$settings"
"$settings_tool" write "$settings" jack || fail "could not write settings"

#------------------------------------------------------------------------------
echo "== resized by the window system to 150 %, and after a restart"
start_app
wanted_width=$((editor_width * 3 / 2 + border_width)) wanted_height=$((editor_height * 3 / 2 + border_height))
# A drag of the window's corner that overshoots in height: the aspect is held.
xdotool windowsize "$window" "$wanted_width" "$((wanted_height + 40))"
sleep 1.5
size_150=$(size_of "$window")
import -window "$window" "$artifacts/$program-zoom-150.png"
[ "$size_150" = "${wanted_width}x${wanted_height}" ] || fail "resized to 150 % the window is $size_150, not ${wanted_width}x${wanted_height}"
quit_app
grep -qx 'zoom=150.0' "$XDG_CONFIG_HOME/Korvane/$product.editor" || fail "the zoom was not kept: $(cat "$XDG_CONFIG_HOME/Korvane/$product.editor" 2>&1)"
start_app
[ "$(size_of "$window")" = "$size_150" ] || fail "after a restart the window is $(size_of "$window"), not $size_150"
quit_app
rm -f "$XDG_CONFIG_HOME/Korvane/$product.editor"

#------------------------------------------------------------------------------
echo "== without its audio server: the notice takes room above the editor"
stop_jack_for_now()
{
    local pid
    for pid in $(pgrep -f "jackd --no-realtime -n $JACK_DEFAULT_SERVER" || true); do kill "$pid"; done
    wait_for 20 bash -c "! jack_lsp" || fail "jackd did not stop"
}
stop_jack_for_now
start_app
sleep 2
size_no_device=$(size_of "$window")
import -window "$window" "$artifacts/$program-no-device.png"
quit_app
# The notice is 36 pixels high (two lines of text).
[ "$size_no_device" = "${width_100}x$((height_100 + 36))" ] || fail "without a device the window is $size_no_device, not $size_100 and the notice's 36 pixels"
if [ "$product" = Gostrel ]; then
    # The first crossover readout ("100 Hz", on a black pill at (193, 39) of the editor) below the notice.
    shot="$artifacts/$program-no-device.png"
    ex=$((border_width / 2)) ey=$((height_100 + 36 - editor_height - border_width / 2))
    [ "$(convert "$shot" -format "%[pixel:p{$((ex + 166)),$((ey + 39))}]" info:)" = "srgb(0,0,0)" ] \
        || fail "the first crossover readout is not in view below the notice (see $shot)"
fi
start_jack

#------------------------------------------------------------------------------
echo "== $product's further controls: opened from the bar under the face, kept over a restart at scale 2"
# The bar is 28 pixels under the face; in the panel, a point of its ground and one of a control
# that only the open panel shows (Velmora: the coral track of the size slider, a third of the
# way, on its second row; Gostrel: the black value box of the knee, on its second row).
case $product in
    Velmora) face_height=464 panel_height=226 control_x=150 control_y=$((492 + 8 + 30 + 15)) ground_y=600 ;;
    Gostrel) face_height=480 panel_height=196 control_x=262 control_y=$((508 + 107)) ground_y=$((508 + 20)) ;;
esac
bar_middle=$((face_height + 14))
origin_x=$((border_width / 2)) origin_y=$((height_100 - editor_height - border_width / 2))
rm -f "$XDG_CONFIG_HOME/Korvane/$product.panel"
start_app
# The pointer away from the window in both pictures, so that no control shows it hovering.
xdotool mousemove 2550 1590
sleep 0.5
import -window "$window" "$artifacts/$program-panel-closed-100.png"
xdotool mousemove --window "$window" $((origin_x + editor_width / 2)) $((origin_y + bar_middle)) click 1
sleep 1
xdotool mousemove 2550 1590
sleep 0.5
opened=$(size_of "$window")
shot="$artifacts/$program-panel-open-100.png"
import -window "$window" "$shot"
quit_app
[ "$opened" = "${width_100}x$((height_100 + panel_height))" ] || fail "with its further controls open the window is $opened, not ${width_100}x$((height_100 + panel_height))"
grep -qx open "$XDG_CONFIG_HOME/Korvane/$product.panel" || fail "the open panel was not remembered"
# The face is as it was (Gostrel's knobs cache their drawing: their anti-aliased edges may
# come out a level or two apart); under the bar the panel's ground and its control.
face="${editor_width}x${face_height}+${origin_x}+${origin_y}"
convert "$artifacts/$program-panel-closed-100.png" -crop "$face" +repage "$work/face-closed.png"
convert "$shot" -crop "$face" +repage "$work/face-open.png"
[ "$(compare -metric AE -fuzz 2% "$work/face-closed.png" "$work/face-open.png" null: 2>&1)" = 0 ] \
    || fail "the face changed when the panel opened (see $shot)"
grey=$(convert "$shot" -crop "1x1+$((origin_x + 12))+$((origin_y + ground_y))" -colorspace Gray -format '%[fx:int(255*p{0,0})]' info:)
[ "$grey" -gt 25 ] && [ "$grey" -lt 100 ] || fail "the panel is not dark grey ($grey, see $shot)"
control=$(convert "$shot" -crop "1x1+$((origin_x + control_x))+$((origin_y + control_y))" -format '%[fx:int(255*r)] %[fx:int(255*g)]' info:)
case $product in
    Velmora) [ "${control% *}" -gt 200 ] && [ "${control#* }" -lt 160 ] || fail "no coral track on the size slider's row ($control, see $shot)" ;;
    Gostrel) [ "${control% *}" -lt 30 ] && [ "${control#* }" -lt 30 ] || fail "no value box over the knee ($control, see $shot)" ;;
esac

desktop_scale_2
start_app
reopened=$(size_of "$window")
import -window "$window" "$artifacts/$program-panel-open-desktop-scale-2.png"
[ "$reopened" = "$((width_100 * 2))x$(((height_100 + panel_height) * 2))" ] \
    || fail "restarted at the desktop's scale 2 the window is $reopened, not twice ${width_100}x$((height_100 + panel_height))"
xdotool mousemove --window "$window" $((origin_x * 2 + editor_width)) $((origin_y * 2 + bar_middle * 2)) click 1
sleep 1.5
closed_at_2=$(size_of "$window")
import -window "$window" "$artifacts/$program-panel-closed-desktop-scale-2.png"
quit_app
desktop_scale_1
[ "$closed_at_2" = "$size_200" ] || fail "closed again at scale 2 the window is $closed_at_2, not $size_200"
grep -qx closed "$XDG_CONFIG_HOME/Korvane/$product.panel" || fail "the closed panel was not remembered"
echo "panel open at 100 %: $opened; restarted at scale 2: $reopened; closed there: $closed_at_2"

if [ "$product" = Velmora ]; then
    echo "PASS: $product at 100 %, at the desktop's scale 2, at 150 %, with room for its notice, and with its further controls"
    exit 0
fi

#------------------------------------------------------------------------------
echo "== Gostrel's presets through the right-click menu"
write_test_signal "$work"
expected_sound()
{
    "$render" --quiet --block 512 --tail 0 --bits 32 --state "$1" "$work/input.wav" "$2" || fail "the renderer refused $1"
}

# Right click on the background (below Band 1's meter), then the menu by keys: Down moves to
# the next item (the first is the section's title), Return picks it.
choose_from_menu()
{
    local downs=$1
    local origin_x=$((border_width / 2)) origin_y=$((height_100 - editor_height - border_width / 2))
    xdotool mousemove --window "$window" $((origin_x + 20)) $((origin_y + 400)) click 3
    wait_for 10 bash -c "xdotool search --onlyvisible --class '' 2>/dev/null | wc -l | grep -qv '^0$'" || true
    sleep 0.6
    local i
    for i in $(seq "$downs"); do xdotool key Down; sleep 0.05; done
    xdotool key Return
    sleep 1
}

presets_in_order=("Gentle Glue" "Drum Bus" "Vocal" "Low End Control" "Broadcast Leveller" "Parallel Bus" "Kick Duck")
for index in 0 1 2 3 4 5 6; do
    name=${presets_in_order[$index]}
    start_app
    choose_from_menu $((index + 1))
    quit_app
    expected_sound "$presets/$name.vstpreset" "$work/expected.wav"
    expected_sound "$settings" "$work/loaded.wav"
    cmp -s "$work/expected.wav" "$work/loaded.wav" || fail "\"$name\" chosen from the menu does not sound as its preset file"
    echo "\"$name\" from the menu sounds as its file"
done

# "Save Preset..." (the eleventh item) after "Drum Bus": the file dialog proposes the preset's
# name in the user's VST3 preset folder, one that replaces nothing (a "Drum Bus.vstpreset" is
# there already, as an earlier install left its factory presets); Return saves it there.
mkdir -p "$HOME/.vst3/presets/Korvane/Gostrel"
cp "$presets/Drum Bus.vstpreset" "$HOME/.vst3/presets/Korvane/Gostrel/Drum Bus.vstpreset"
saved="$HOME/.vst3/presets/Korvane/Gostrel/Drum Bus 2.vstpreset"
start_app
choose_from_menu 2
choose_from_menu 10
wait_for 10 xdotool search --onlyvisible --name '^Save Preset$' || fail "no file dialog for Save Preset..."
sleep 0.5
xdotool key Return
wait_for 10 test -s "$saved" || fail "Save Preset... wrote no $saved"
quit_app
expected_sound "$saved" "$work/saved.wav"
expected_sound "$settings" "$work/state.wav"
cmp -s "$work/saved.wav" "$work/state.wav" || fail "the saved preset does not sound as the state it was saved from"
head -c 4 "$saved" | grep -q VST3 || fail "the saved preset is not a .vstpreset"
cmp -s "$presets/Drum Bus.vstpreset" "$HOME/.vst3/presets/Korvane/Gostrel/Drum Bus.vstpreset" || fail "Save Preset... replaced the existing Drum Bus.vstpreset"
echo "Save Preset... wrote $saved, which the renderer reads to the same sound, and replaced nothing"

# "Load Preset..." (the twelfth item) given a damaged preset: refused with a message, nothing changed.
head -c 200 "$saved" >"$work/damaged.vstpreset"
start_app
choose_from_menu 11
wait_for 10 xdotool search --onlyvisible --name '^Load Preset$' || fail "no file dialog for Load Preset..."
sleep 0.5
# The file name typed into the dialog's "file:" box; Return picks the file, a second opens it.
dialog=$(xdotool search --onlyvisible --name '^Load Preset$' | head -1)
dialog_height=$(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
xdotool mousemove --window "$dialog" 300 $((dialog_height - 64)) click 1
xdotool key ctrl+a
xdotool type --delay 20 "$work/damaged.vstpreset"
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name '^Preset not loaded$' >/dev/null || xdotool key Return
wait_for 10 xdotool search --onlyvisible --name '^Preset not loaded$' || fail "no message for a damaged preset"
import -window "$(xdotool search --onlyvisible --name '^Preset not loaded$' | head -1)" "$artifacts/gostrel-damaged-preset.png" || true
xdotool key Return
sleep 0.5
quit_app
expected_sound "$settings" "$work/after-damaged.wav"
cmp -s "$work/after-damaged.wav" "$work/state.wav" || fail "a refused preset changed the settings"
echo "Load Preset... refused a damaged preset with a message and changed nothing"

echo "PASS: $product at 100 %, at the desktop's scale 2, at 150 %, with room for its notice, and its presets from the menu"
