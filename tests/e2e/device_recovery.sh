#!/usr/bin/env bash
# A product's application (Gostrel or Velmora) whose audio server comes and goes, on a real
# display and real JACK servers:
#  - a new user's first start (no settings) on a machine with no sound card and no server: the
#    window says that no audio device runs, and a server started later is taken by itself;
#  - started with its JACK set-up while no server runs: it opens its window and says that no
#    audio device runs;
#  - a server starts: the application connects by itself and the notice goes;
#  - its outputs rewired (left and right swapped), then the server killed: the notice comes
#    back and the application keeps running;
#  - a new server: the ports come back within seconds, wired as they were, and a signal played
#    through the application comes out equal to the renderer's output for the same state;
#  - the close button still saves the state and the JACK set-up.
set -euo pipefail

product=$1 app=$2 settings_tool=$3 close_window=$4 round_trip=$5 render=$6 artifacts=$7
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"
source "$(dirname "$0")/audio_checks.sh"

export HOME="$work/home"
settings="$HOME/.config/$product.settings"
program=${product,,}
mkdir -p "$HOME/.config"

case $product in
    Gostrel) state=(threshold1=-30 ratio1=6 threshold2=-35 makeUp3=4 attack4=1.5) ;;
    Velmora) state=(mix=0.35 decay=2.5) ;;
    *) fail "unknown product $product" ;;
esac

start_xvfb "$close_window"
"$settings_tool" write "$settings" jack --unmuted "${state[@]}" || fail "could not write the settings"

jack_pid=""
start_server()
{
    # Long periods (43 ms) leave a loaded machine room before a cycle is missed.
    start_jack 2048
    jack_pid=${started_pids[-1]}
}

kill_server()
{
    kill -9 "$jack_pid"
    wait "$jack_pid" 2>/dev/null || true
    forget_pid "$jack_pid"
}

# The banner's red (0xa32020) along the top of the window's content, below the title bar.
notice_shown()
{
    local shot=$1 x y colour
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    for y in $(seq 20 2 70); do
        colour=$(convert "$shot" -format "%[pixel:p{40,$y}]" info: 2>/dev/null)
        [ "$colour" = "srgb(163,32,32)" ] && return 0
    done
    return 1
}

notice_gone()
{
    local _
    for _ in $(seq 20); do
        notice_shown "$work/check.png" || return 0
        sleep 0.25
    done
    return 1
}

ports_registered()
{
    jack_lsp 2>/dev/null | grep -x "$product:out_2" >/dev/null
}

connections_of()
{
    jack_lsp -c "$product:$1" 2>/dev/null | sed -n '2,$s/^ *//p' | sort | tr '\n' ' '
}

start_app()
{
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    started_pids+=($app_pid)
    wait_for 30 xdotool search --name "^$product\$" || fail "no window titled $product"
    window=$(xdotool search --name "^$product\$" | head -1)
    sleep 2
}

close_app()
{
    "$close_window" "$window" || fail "could not ask the window to close"
    for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
    ! kill -0 "$app_pid" 2>/dev/null || fail "$product did not quit after the close button"
    local status=0
    wait "$app_pid" || status=$?
    forget_pid "$app_pid"
    [ $status -eq 0 ] || fail "$product ended with status $status after the close button"
}

# The server the test starts (start_jack's name), and never one started by a client.
export JACK_DEFAULT_SERVER="kor-test" JACK_NO_START_SERVER=1

#------------------------------------------------------------------------------
echo "== a new user's first start: no settings, no sound card, no audio server"
mv "$settings" "$work/prepared.settings"
start_app
notice_shown "$artifacts/$program-first-start-no-device.png" || fail "no notice on a first start without any device"
start_server
wait_for 15 ports_registered || fail "$product did not take the JACK server that started after it"
notice_gone || fail "the notice stayed after the default device started"
close_app
kill_server
mv "$work/prepared.settings" "$settings"

#------------------------------------------------------------------------------
echo "== $product started with its JACK set-up and no audio server"
start_app
notice_shown "$artifacts/$program-no-audio-server.png" || fail "no notice that no audio device runs (see $artifacts/$program-no-audio-server.png)"

echo "== a JACK server starts: $product connects by itself"
start_server
wait_for 15 ports_registered || fail "$product did not connect to the new JACK server"
notice_gone || fail "the notice stayed after the device started"

# Swapped outputs, as a user might wire them in a patchbay.
jack_disconnect "$product:out_1" system:playback_1 || fail "could not disconnect out_1"
jack_disconnect "$product:out_2" system:playback_2 || fail "could not disconnect out_2"
jack_connect "$product:out_1" system:playback_2 && jack_connect "$product:out_2" system:playback_1 \
    || fail "could not rewire the outputs"
sleep 1.5
wired_out_1=$(connections_of out_1) wired_out_2=$(connections_of out_2)
[ "$wired_out_1" = "system:playback_2 " ] || fail "rewiring out_1 did not take: $wired_out_1"

echo "== the JACK server dies under $product"
height_running=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
kill_server
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "$product ended when its audio server died: $(cat "$work/app.log")"
notice_shown "$artifacts/$program-audio-server-died.png" || fail "no notice after the server died (see $artifacts/$program-audio-server-died.png)"
# The notice takes room above the editor (36 pixels): nothing of the editor is covered.
height_notice=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
[ "$height_notice" -eq $((height_running + 36)) ] \
    || fail "with the notice the window is $height_notice high, not $height_running and the notice's 36 (it covers the editor)"

echo "== a new JACK server: ports and wiring come back"
started_at=$SECONDS
start_server
wait_for 10 ports_registered || fail "$product's ports did not come back within 10 s"
echo "ports back after $((SECONDS - started_at)) s"
for _ in $(seq 20); do
    [ "$(connections_of out_1)" = "$wired_out_1" ] && break
    sleep 0.25
done
[ "$(connections_of out_1)" = "$wired_out_1" ] || fail "out_1 is wired to '$(connections_of out_1)', not as before: '$wired_out_1'"
[ "$(connections_of out_2)" = "$wired_out_2" ] || fail "out_2 is wired to '$(connections_of out_2)', not as before: '$wired_out_2'"
notice_gone || fail "the notice stayed after reconnecting"
import -window "$window" "$artifacts/$program-reconnected.png" || true
[ "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')" -eq "$height_running" ] \
    || fail "the window did not give the notice's room back after reconnecting"

echo "== audio through $product equals the renderer's"
write_test_signal "$work"
write_state "$([ $product = Gostrel ] && echo savedParams || echo parameters)" "$work/state" "${state[@]}"
"$render" --quiet --block 2048 --tail 0 --bits 32 --state "$work/state" "$work/input.wav" "$work/expected.wav"
"$render" --quiet --block 2048 --tail 0 --bits 32 "$work/input.wav" "$work/default.wav"
# Plays $1.f32 (of $5 channels) through the application, records $1-recorded.f32 and holds it
# to the renderer's $2 (which must differ from $3); $4 says what failed. A cycle missed on a
# loaded machine spoils a recording: it tries again, three times.
round_trip_equals()
{
    local attempt status
    for attempt in 1 2 3; do
        status=0
        "$round_trip" "$1.f32" "$1-recorded.f32" "$product" in_ out_ "$5" || status=$?
        [ $status -eq 3 ] || break
    done
    [ $status -eq 0 ] || fail "the round trip of $1.f32 through $product failed (status $status)"
    compare_output "$2" "$1-recorded.f32" "$3" || { cp "$2" "$1-recorded.f32" "$artifacts/" || true; fail "$4"; }
}
round_trip_equals "$work/input" "$work/expected.wav" "$work/default.wav" "$product on the new server does not sound like the renderer" 2

close_app
grep -q 'deviceType="JACK"' "$settings" || fail "the JACK set-up was not kept"
first=${state[0]}
[ "$("$settings_tool" read "$settings" "${first%%=*}")" = "${first#*=}" ] || fail "the state was not kept"

key_checked=""
if [ $product = Gostrel ]; then
    echo "== Gostrel's side-chain key on the device's third and fourth inputs"
    keyed_state=(sidechain=1 threshold1=-30 ratio1=10 attack1=1 release1=120 crossoverFreqB=120)
    "$settings_tool" write "$settings" jack --unmuted "${keyed_state[@]}" || fail "could not write the settings"
    start_app
    wait_for 15 ports_registered || fail "$product did not connect to the JACK server"
    inputs=$(jack_lsp -p | grep -A1 "^$product:" | grep -c 'properties: input' || true)
    [ "$inputs" -eq 4 ] || fail "Gostrel opened $inputs JACK inputs, not its main pair and the key's"
    write_key_signal "$work"
    # Main and key interleaved as the four inputs take them.
    python3 - "$work" <<'EOF'
import struct, sys
work = sys.argv[1]
main = open(work + "/input.f32", "rb").read()
key = open(work + "/key.f32", "rb").read()
frames = len(main) // 8
m = struct.unpack("<%df" % (2 * frames), main)
k = struct.unpack("<%df" % (2 * frames), key[:8 * frames])
out = []
for n in range(frames):
    out += [m[2 * n], m[2 * n + 1], k[2 * n], k[2 * n + 1]]
open(work + "/keyed.f32", "wb").write(struct.pack("<%df" % len(out), *out))
EOF
    write_state savedParams "$work/keyed-state" "${keyed_state[@]}"
    "$render" --quiet --block 2048 --tail 0 --bits 32 --state "$work/keyed-state" --sidechain "$work/key.wav" "$work/input.wav" "$work/keyed-expected.wav"
    "$render" --quiet --block 2048 --tail 0 --bits 32 --state "$work/keyed-state" "$work/input.wav" "$work/unkeyed.wav"
    round_trip_equals "$work/keyed" "$work/keyed-expected.wav" "$work/unkeyed.wav" \
        "the key on inputs 3 and 4 does not sound as the renderer's --sidechain" 4
    close_app
    key_checked=", and ducks under a key on inputs 3 and 4 as the renderer's --sidechain does"
fi

echo "PASS: $product says when no audio device runs, reconnects to a new JACK server with its wiring, and plays as the renderer does$key_checked"
