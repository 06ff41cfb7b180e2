#!/usr/bin/env bash
# The built Gostrel application on a real display and a real JACK server: its window
# appears, it plays through JACK with two inputs and two outputs, a clean quit writes its
# settings, and a parameter stored there comes back after a restart.
set -euo pipefail

app=$1 settings_tool=$2 close_window=$3 artifacts=$4
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"

export HOME="$work/home"
settings="$HOME/.config/Gostrel.settings"
mkdir -p "$HOME/.config"

start_xvfb "$close_window"
start_jack

# As a user would choose it in "Audio/MIDI Settings...": the JACK device, plus a
# non-default threshold to follow through the restart.
"$settings_tool" write "$settings" jack threshold1=-31.5 makeUp3=4.2 || fail "could not write settings"

# The colour of one pixel of a picture, as ImageMagick's srgb(r,g,b) text.
pixel()
{
    convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null
}

# The window as a user sees it: the 730 x 480 editor, checked at a few telling pixels.
check_window_picture()
{
    local window=$1 shot="$artifacts/gostrel-window.png"
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    local size width height
    size=$(identify -format '%w %h' "$shot")
    width=${size% *} height=${size#* }
    [ "$width" -ge 730 ] && [ "$height" -ge 480 ] || fail "window of ${width}x${height} cannot hold the 730x480 editor"

    # The editor fills the bottom of the window, below the title and notification bars.
    local ex=$(( (width - 730) / 2 )) ey=$(( height - 480 - (width - 730) / 2 ))
    [ "$(pixel "$shot" $((ex + 5)) $((ey + 470)))" = "srgb(85,85,85)" ] || fail "no editor background in the free area"
    [ "$(pixel "$shot" $((ex + 640)) $((ey + 61)))" != "srgb(85,85,85)" ] || fail "no logo circle"
    [ "$(pixel "$shot" $((ex + 161)) $((ey + 250)))" = "srgb(48,48,48)" ] || fail "no meter frame"
    local face
    face=$(pixel "$shot" $((ex + 81)) $((ey + 206)))
    [ "$face" != "srgb(85,85,85)" ] || fail "no knob face where the first threshold knob stands"
}

run_once()
{
    local log=$1
    "$app" >"$log" 2>&1 &
    local app_pid=$!
    started_pids+=($app_pid)

    wait_for 30 xdotool search --name '^Gostrel$' || fail "no window titled Gostrel"
    local window
    window=$(xdotool search --name '^Gostrel$' | head -1)

    wait_for 30 bash -c "jack_lsp | grep -q '^Gostrel:'" || fail "Gostrel did not register with JACK"
    local inputs outputs
    inputs=$(jack_lsp -p | grep -A1 '^Gostrel:' | grep -c 'properties: input' || true)
    outputs=$(jack_lsp -p | grep -A1 '^Gostrel:' | grep -c 'properties: output' || true)
    [ "$inputs" -eq 2 ] || fail "expected 2 JACK input ports, found $inputs"
    [ "$outputs" -eq 2 ] || fail "expected 2 JACK output ports, found $outputs"

    sleep 1
    check_window_picture "$window"

    "$close_window" "$window" || fail "could not ask the window to close"
    local deadline=$((SECONDS + 30))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "Gostrel did not quit after its window was closed"
        sleep 0.2
    done
    wait "$app_pid" || fail "Gostrel exited with an error"
}

run_once "$work/first-run.log"
[ -s "$settings" ] || fail "quitting did not write $settings"
grep -q 'name="filterState"' "$settings" || fail "settings hold no processor state"
grep -q 'deviceType="JACK"' "$settings" || fail "settings lost the JACK device set-up"
[ "$("$settings_tool" read "$settings" threshold1)" = "-31.5" ] || fail "threshold1 did not survive the first run"

run_once "$work/second-run.log"
[ "$("$settings_tool" read "$settings" threshold1)" = "-31.5" ] || fail "threshold1 did not survive a restart"
[ "$("$settings_tool" read "$settings" makeUp3)" = "4.2" ] || fail "makeUp3 did not survive a restart"

echo "PASS: Gostrel window, JACK client with 2 in / 2 out, settings saved on quit and restored"
