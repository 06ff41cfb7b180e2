#!/usr/bin/env bash
# The built Gostrel application on a real display and a real JACK server, started the way a
# user's first run starts (a settings file that holds only the JACK device): its window and
# its JACK ports, a click on the Lock switch, and what each way out leaves in the settings
# file: the close button, SIGINT, SIGTERM, SIGHUP, and a kill -9 a few seconds after the
# click. Then crowded crossovers in the stored state: the application stays near idle and
# still closes.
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

# A settings file as "Audio/MIDI Settings..." leaves it: the JACK device, and parameters only
# when they are given.
fresh_settings()
{
    rm -f "$settings"
    "$settings_tool" write "$settings" jack "$@" || fail "could not write settings"
}

stored()
{
    "$settings_tool" read "$settings" "$1" 2>/dev/null || echo "none"
}

# The colour of one pixel of a picture, as ImageMagick's srgb(r,g,b) text.
pixel()
{
    convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null
}

# Where the 730 x 480 editor starts inside the window: it fills the bottom, below the title
# and notification bars.
editor_origin()
{
    local size width height
    size=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    width=${size% *} height=${size#* }
    echo "$(( (width - 730) / 2 )) $(( height - 480 - (width - 730) / 2 ))"
}

check_window_picture()
{
    local window=$1 shot=$2
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    local size width height
    size=$(identify -format '%w %h' "$shot")
    width=${size% *} height=${size#* }
    [ "$width" -ge 730 ] && [ "$height" -ge 480 ] || fail "window of ${width}x${height} cannot hold the 730x480 editor"

    local ex=$(( (width - 730) / 2 )) ey=$(( height - 480 - (width - 730) / 2 ))
    [ "$(pixel "$shot" $((ex + 5)) $((ey + 470)))" = "srgb(85,85,85)" ] || fail "no editor background in the free area"
    [ "$(pixel "$shot" $((ex + 640)) $((ey + 61)))" != "srgb(85,85,85)" ] || fail "no logo circle"
    [ "$(pixel "$shot" $((ex + 161)) $((ey + 250)))" = "srgb(48,48,48)" ] || fail "no meter frame"
    [ "$(pixel "$shot" $((ex + 81)) $((ey + 206)))" != "srgb(85,85,85)" ] || fail "no knob face where the first threshold knob stands"

    # Left of each threshold knob lies bare background: once, stray fragments of the knob's
    # name stayed there.
    local band colours
    for band in 0 1 2 3; do
        colours=$(convert "$shot" -crop "12x16+$((ex + 40 + 170 * band))+$((ey + 200))" +repage -unique-colors -format "%w" info:)
        [ "$colours" = "1" ] || fail "stray drawing left of the threshold knob of band $((band + 1))"
    done
}

app_pid="" window=""

start_app()
{
    "$app" >"$1" 2>&1 &
    app_pid=$!
    started_pids+=($app_pid)

    wait_for 30 xdotool search --name '^Gostrel$' || fail "no window titled Gostrel"
    window=$(xdotool search --name '^Gostrel$' | head -1)

    # Without a stored device set-up (a set-aside settings file) JUCE picks its default device.
    if [ "${2:-}" = "any-device" ]; then
        sleep 2
        return
    fi

    wait_for 30 bash -c "jack_lsp | grep -q '^Gostrel:'" || fail "Gostrel did not register with JACK"
    local inputs outputs
    inputs=$(jack_lsp -p | grep -A1 '^Gostrel:' | grep -c 'properties: input' || true)
    outputs=$(jack_lsp -p | grep -A1 '^Gostrel:' | grep -c 'properties: output' || true)
    [ "$inputs" -eq 2 ] || fail "expected 2 JACK input ports, found $inputs"
    [ "$outputs" -eq 2 ] || fail "expected 2 JACK output ports, found $outputs"
    sleep 1
}

# A user's click on the Lock switch (editor position 55,75; its face is the top 20 pixels).
# Its LED (editor pixel 77,87) is lit red while Lock is on; the click has landed once it changes.
click_lock()
{
    local origin x y before shot="$work/lock.png"
    origin=$(editor_origin "$window")
    x=${origin% *} y=${origin#* }
    import -window "$window" "$shot"
    before=$(pixel "$shot" $((x + 77)) $((y + 87)))
    xdotool mousemove --window "$window" $((x + 80)) $((y + 88)) click 1
    for _ in $(seq 20); do
        import -window "$window" "$shot"
        [ "$(pixel "$shot" $((x + 77)) $((y + 87)))" != "$before" ] && return 0
        sleep 0.05
    done
    fail "the click on the Lock switch did not show"
}

wait_for_exit()
{
    local how=$1 expected_status=$2 deadline=$((SECONDS + 30)) status=0
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "Gostrel did not quit after $how"
        sleep 0.2
    done
    wait "$app_pid" || status=$?
    [ "$status" -eq "$expected_status" ] || fail "Gostrel ended with status $status after $how, expected $expected_status"
}

# CPU time of a process in clock ticks (user + system).
cpu_ticks()
{
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

#------------------------------------------------------------------------------
# Each way out, from a first run: the click must be in the file afterwards. The orderly ways
# out come as soon as the click shows, well inside the one-second debounce, so only the exit
# path can have saved it.
for way in close SIGINT SIGTERM SIGHUP; do
    fresh_settings
    start_app "$work/$way.log"
    if [ "$way" = close ]; then
        check_window_picture "$window" "$artifacts/gostrel-window.png"
    fi
    click_lock
    if [ "$way" = close ]; then
        "$close_window" "$window" || fail "could not ask the window to close"
    else
        kill -s "$way" "$app_pid"
    fi
    wait_for_exit "$way" 0
    [ "$(stored lock)" = "0" ] || fail "the Lock switch turned off before $way was not saved (lock: $(stored lock))"
    grep -q 'deviceType="JACK"' "$settings" || fail "$way lost the JACK device set-up"
done

# A crash a few seconds after the change: the debounced save has written it by then.
fresh_settings
start_app "$work/kill9.log"
click_lock
sleep 3
kill -9 "$app_pid"
wait_for_exit "kill -9" 137
[ "$(stored lock)" = "0" ] || fail "the Lock switch turned off 3 s before kill -9 was not saved (lock: $(stored lock))"
grep -q 'deviceType="JACK"' "$settings" || fail "the settings file lost the JACK device set-up after kill -9"
# JACK drops the killed client's ports once it notices; the next start must not meet them.
wait_for 20 bash -c "! jack_lsp | grep -q '^Gostrel'" || fail "JACK kept the killed client's ports"

# The saved state comes back: Lock starts off, so one more click turns it on again.
start_app "$work/restart.log"
click_lock
"$close_window" "$window" || fail "could not ask the window to close"
wait_for_exit "the close button" 0
[ "$(stored lock)" = "1" ] || fail "Lock did not start off after the restart (lock: $(stored lock))"

#------------------------------------------------------------------------------
# A settings file damaged into deep nesting: the application still starts, sets the file aside
# and writes a good one.
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>'
    head -c 900000 /dev/zero | tr '\0' 'x' | sed 's/x/<a>/g'
    printf '</PROPERTIES>\n'
} >"$settings"
start_app "$work/damaged.log" any-device
click_lock
"$close_window" "$window" || fail "could not ask the window to close"
wait_for_exit "the close button after a damaged settings file" 0
[ -s "$HOME/.config/Gostrel.settings.damaged" ] || fail "the damaged settings file was not kept aside"
[ "$(stored lock)" = "0" ] || fail "no good settings file after starting from a damaged one"

#------------------------------------------------------------------------------
# Crowded crossovers, which the separation rule has to move: the application settles.
crowded_case()
{
    local name=$1; shift
    fresh_settings "$@"
    start_app "$work/crowded-$name.log"
    sleep 2
    local before after
    before=$(cpu_ticks "$app_pid")
    sleep 5
    after=$(cpu_ticks "$app_pid")
    local percent=$(( (after - before) * 100 / (5 * $(getconf CLK_TCK)) ))
    import -window "$window" "$artifacts/gostrel-crowded-$name.png" || true
    [ "$percent" -lt 30 ] || fail "with crowded crossovers ($name) Gostrel used $percent % of a core"
    "$close_window" "$window" || fail "could not ask the window to close"
    wait_for_exit "the close button with crowded crossovers ($name)" 0
    echo "crowded crossovers ($name): $percent % of a core"
}

crowded_case close-together crossoverFreqB=1900 crossoverFreqA=2000 crossoverFreqC=2100
crowded_case all-at-top crossoverFreqB=15000 crossoverFreqA=15000 crossoverFreqC=15000

echo "PASS: Gostrel window and JACK ports; close, SIGINT, SIGTERM, SIGHUP and kill -9 keep the change; crowded crossovers settle"
