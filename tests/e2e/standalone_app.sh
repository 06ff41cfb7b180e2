#!/usr/bin/env bash
# A product's built application (Gostrel or Velmora) on a real display and a real JACK server,
# started the way a user's first run starts (a settings file that holds only the JACK device):
# its window and its JACK ports, a click on one of its switches (Gostrel's Lock, Velmora's
# PASSTHRU), and what each way out leaves in the settings file: the close button, SIGINT,
# SIGTERM, SIGHUP, and a kill -9 a few seconds after the click; a damaged settings file set
# aside. For Gostrel, crowded crossovers in the stored state: the application stays near idle
# and still closes.
set -euo pipefail

product=$1 app=$2 settings_tool=$3 close_window=$4 artifacts=$5
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"

export HOME="$work/home"
settings="$HOME/.config/$product.settings"
program=${product,,}

# What differs between the products: the editor's size, the switch clicked (its parameter, its
# default, and where its face shows the change, in editor coordinates).
case $product in
    Gostrel) editor_width=730 editor_height=508 switch=lock switch_default=1 click_x=80 click_y=88 look_x=77 look_y=87 ;;
    Velmora) editor_width=464 editor_height=492 switch=masterBypass switch_default=0 click_x=232 click_y=442 look_x=190 look_y=442 ;;
    *) fail "unknown product $product" ;;
esac
switch_clicked=$(( 1 - switch_default ))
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

# Where the editor starts inside the window: it fills the bottom, below the title and
# notification bars.
editor_origin()
{
    local size width height
    size=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    width=${size% *} height=${size#* }
    echo "$(( (width - editor_width) / 2 )) $(( height - editor_height - (width - editor_width) / 2 ))"
}

check_window_picture()
{
    check_${program}_picture "$@"
}

check_velmora_picture()
{
    local window=$1 shot=$2 origin ex ey
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    origin=$(editor_origin "$window")
    ex=${origin% *} ey=${origin#* }
    brightness()
    {
        convert "$shot" -crop "1x1+$((ex + $1))+$((ey + $2))" -colorspace Gray -format '%[fx:int(255*p{0,0})]' info:
    }
    [ "$(brightness 10 20)" -lt 70 ] || fail "the grille is not dark"
    local brightest=0 x value
    for x in $(seq 40 8 424); do
        value=$(brightness "$x" 135)
        [ "$value" -gt "$brightest" ] && brightest=$value
    done
    [ "$brightest" -gt 150 ] || fail "no light product name across row 135"
    value=$(brightness 20 300)
    [ "$value" -gt 20 ] && [ "$value" -lt 80 ] || fail "the slider panel is not dark grey ($value)"
}

check_gostrel_picture()
{
    local window=$1 shot=$2
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    local size width height
    size=$(identify -format '%w %h' "$shot")
    width=${size% *} height=${size#* }
    [ "$width" -ge 730 ] && [ "$height" -ge 508 ] || fail "window of ${width}x${height} cannot hold the 730x508 editor"

    # The face (730 x 480) above the bar of the panel of further controls, 28 high.
    local ex=$(( (width - 730) / 2 )) ey=$(( height - 508 - (width - 730) / 2 ))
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

    wait_for 30 xdotool search --name "^$product\$" || fail "no window titled $product"
    window=$(xdotool search --name "^$product\$" | head -1)

    # Without a stored device set-up (a set-aside settings file) JUCE picks its default device.
    if [ "${2:-}" = "any-device" ]; then
        sleep 2
        return
    fi

    wait_for 30 bash -c "jack_lsp | grep -q '^$product:'" || fail "$product did not register with JACK"
    local inputs outputs
    inputs=$(jack_lsp -p | grep -A1 "^$product:" | grep -c 'properties: input' || true)
    outputs=$(jack_lsp -p | grep -A1 "^$product:" | grep -c 'properties: output' || true)
    # JUCE's JACK device registers an input port for each of the server's capture ports (four
    # here: start_jack), whichever of them the application uses.
    [ "$inputs" -eq 4 ] || fail "expected 4 JACK input ports, found $inputs"
    [ "$outputs" -eq 2 ] || fail "expected 2 JACK output ports, found $outputs"
    sleep 1
}

# A user's click on the switch (Gostrel's Lock: its LED, lit red while Lock is on; Velmora's
# PASSTHRU button, whose face changes colour while on); the click has landed once the face
# changes.
click_switch()
{
    local origin x y before shot="$work/switch.png"
    origin=$(editor_origin "$window")
    x=${origin% *} y=${origin#* }
    import -window "$window" "$shot"
    before=$(pixel "$shot" $((x + look_x)) $((y + look_y)))
    xdotool mousemove --window "$window" $((x + click_x)) $((y + click_y)) click 1
    for _ in $(seq 20); do
        import -window "$window" "$shot"
        [ "$(pixel "$shot" $((x + look_x)) $((y + look_y)))" != "$before" ] && return 0
        sleep 0.05
    done
    fail "the click on the $switch switch did not show"
}

wait_for_exit()
{
    local how=$1 expected_status=$2 deadline=$((SECONDS + 30)) status=0
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "$product did not quit after $how"
        sleep 0.2
    done
    wait "$app_pid" || status=$?
    forget_pid "$app_pid"
    [ "$status" -eq "$expected_status" ] || fail "$product ended with status $status after $how, expected $expected_status"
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
        check_window_picture "$window" "$artifacts/$program-window.png"
    fi
    click_switch
    if [ "$way" = close ]; then
        "$close_window" "$window" || fail "could not ask the window to close"
    else
        kill -s "$way" "$app_pid"
    fi
    wait_for_exit "$way" 0
    [ "$(stored $switch)" = "$switch_clicked" ] || fail "the $switch switch changed before $way was not saved ($switch: $(stored $switch))"
    grep -q 'deviceType="JACK"' "$settings" || fail "$way lost the JACK device set-up"
done

# A crash a few seconds after the change: the debounced save has written it by then.
fresh_settings
start_app "$work/kill9.log"
click_switch
sleep 3
kill -9 "$app_pid"
wait_for_exit "kill -9" 137
[ "$(stored $switch)" = "$switch_clicked" ] || fail "the $switch switch changed 3 s before kill -9 was not saved ($switch: $(stored $switch))"
grep -q 'deviceType="JACK"' "$settings" || fail "the settings file lost the JACK device set-up after kill -9"
# JACK drops the killed client's ports once it notices; the next start must not meet them.
wait_for 20 bash -c "! jack_lsp | grep -q '^$product:'" || fail "JACK kept the killed client's ports"

# The saved state comes back: the switch starts changed, so one more click changes it back.
start_app "$work/restart.log"
click_switch
"$close_window" "$window" || fail "could not ask the window to close"
wait_for_exit "the close button" 0
[ "$(stored $switch)" = "$switch_default" ] || fail "$switch did not come back changed after the restart ($switch: $(stored $switch))"

#------------------------------------------------------------------------------
# A settings file damaged into deep nesting: the application still starts, sets the file aside
# and writes a good one.
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>'
    head -c 900000 /dev/zero | tr '\0' 'x' | sed 's/x/<a>/g'
    printf '</PROPERTIES>\n'
} >"$settings"
start_app "$work/damaged.log" any-device
click_switch
"$close_window" "$window" || fail "could not ask the window to close"
wait_for_exit "the close button after a damaged settings file" 0
[ -s "$HOME/.config/$product.settings.damaged" ] || fail "the damaged settings file was not kept aside"
[ "$(stored $switch)" = "$switch_clicked" ] || fail "no good settings file after starting from a damaged one"

#------------------------------------------------------------------------------
# Damage inside the values, which JUCE parses again after the file: "audioSetup" as XML (deep
# nesting overflowed the stack), "filterState" as base64 (a count of -1 asked for 2^64 bytes);
# text with an overlong UTF-8 zero; a folder where the file should be. Each start opens the
# window with one line saying so, puts the file aside under a new number (the earlier copies
# stay), and the next start is clean.
settings_with_value()
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="%s" val="%s"/>\n</PROPERTIES>\n' "$1" "$2" >"$settings"
}
amber_pixels()
{
    convert "$1" -format %c histogram:info:- | grep -F '(240,192,64)' | sed 's/^ *\([0-9]*\):.*/\1/' | head -1
}
set_aside_count=1
for damage in nested-device-set-up negative-base64-count overlong-zero folder; do
    rm -rf "$settings"
    case $damage in
        nested-device-set-up) settings_with_value audioSetup "$(head -c 100000 /dev/zero | tr '\0' 'x' | sed 's/x/\&lt;a\&gt;/g')" ;;
        negative-base64-count) settings_with_value filterState "-1.AAAA" ;;
        overlong-zero) settings_with_value shouldMuteInput "$(printf '1\xc0\x80')" ;;
        folder) mkdir -p "$settings/inside" ;;
    esac
    start_app "$work/damaged-$damage.log" any-device
    sleep 1
    import -window "$window" "$work/damaged-$damage.png"
    cp "$work/damaged-$damage.png" "$artifacts/$program-damaged-settings-$damage.png"
    amber=$(amber_pixels "$work/damaged-$damage.png")
    [ "${amber:-0}" -gt 1000 ] \
        || fail "no line on the window about the damaged settings ($damage)"
    grep -qi "settings could not be read" "$work/damaged-$damage.log" || fail "nothing said about the damaged settings ($damage): $(cat "$work/damaged-$damage.log")"
    "$close_window" "$window" || fail "could not ask the window to close"
    wait_for_exit "the close button after damaged settings ($damage)" 0
    set_aside_count=$((set_aside_count + 1))
    [ -e "$HOME/.config/$product.settings.damaged-$set_aside_count" ] || fail "the settings damaged by $damage were not put aside as .damaged-$set_aside_count"
done
[ -e "$HOME/.config/$product.settings.damaged" ] || fail "the first set-aside copy was overwritten"
start_app "$work/clean-after-damage.log" any-device
sleep 1
import -window "$window" "$work/clean.png"
[ "$(amber_pixels "$work/clean.png")" = "" ] || fail "the start after the damaged settings still shows the notice"
"$close_window" "$window" || fail "could not ask the window to close"
wait_for_exit "the close button after a clean start" 0
[ ! -e "$HOME/.config/$product.settings.damaged-$((set_aside_count + 1))" ] || fail "the settings written after the damage were put aside again"

#------------------------------------------------------------------------------
# Options, "Reset to default state": JUCE makes a new processor, often at the old one's
# address. The reset and a change after it reach the file by the debounced save, before a
# kill -9.
case $product in
    Gostrel) other=threshold1 other_value=-30 other_default=-24 ;;
    Velmora) other=mix other_value=0.8 other_default=0.5 ;;
esac
fresh_settings "$other=$other_value"
start_app "$work/reset.log"
xdotool mousemove --window "$window" 30 14 click 1      # the Options button in the title bar
sleep 1
import -window root "$artifacts/$program-options-menu.png" 2>/dev/null || true
xdotool mousemove --window "$window" 120 111 click 1    # its "Reset to default state"
sleep 1
click_switch
sleep 3
kill -9 "$app_pid"
wait_for_exit "kill -9 after a reset to the default state" 137
[ "$(stored $other)" = "$other_default" ] || fail "the reset to the default state was not saved ($other: $(stored $other))"
[ "$(stored $switch)" = "$switch_clicked" ] || fail "a change after the reset to the default state was lost at kill -9 ($switch: $(stored $switch))"
wait_for 20 bash -c "! jack_lsp | grep -q '^$product:'" || fail "JACK kept the killed client's ports"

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
    import -window "$window" "$artifacts/$program-crowded-$name.png" || true
    [ "$percent" -lt 30 ] || fail "with crowded crossovers ($name) $product used $percent % of a core"
    "$close_window" "$window" || fail "could not ask the window to close"
    wait_for_exit "the close button with crowded crossovers ($name)" 0
    echo "crowded crossovers ($name): $percent % of a core"
}

if [ $product = Gostrel ]; then
    crowded_case close-together crossoverFreqB=1900 crossoverFreqA=2000 crossoverFreqC=2100
    crowded_case all-at-top crossoverFreqB=15000 crossoverFreqA=15000 crossoverFreqC=15000
fi

echo "PASS: $product window and JACK ports; close, SIGINT, SIGTERM, SIGHUP and kill -9 keep the change, after a reset to defaults too; damaged settings files are set aside under new numbers with a line on the window"
