#!/usr/bin/env bash
# Both products' CLAP plug-ins in our own CLAP host (clap_check), on a private X display:
#  - identity, features, ports, latency and tail; the parameters equal to the renderers'
#    (names, ranges, defaults, order); value -> text -> value for each;
#  - a VST3-written factory preset loaded (through streams that move 7 bytes a call), 2 s
#    processed equal to the renderer's output for it sample for sample, and the state saved
#    back bit-identical, as the Linux renderer reads it;
#  - the factory presets found through preset discovery and loaded through preset-load, only
#    preset folders that exist declared, the other product's presets and states refused;
#  - as real hosts drive a plug-in: process on an audio thread beside the main thread's state
#    loads (nothing echoed, every host callback on the thread CLAP names for it, the tail's
#    change from the audio thread), values sent in the order they took effect, instances made
#    on a scanning thread while the main thread destroys others; text typed into a host's
#    value field; every size adjust_size answers taken by set_size at scales 1 to 3, and the
#    scale changed on an open editor without touching the user's zoom;
#  - sample-accurate events and a careless host (bad values, odd calls, any rate and block),
#    and not one allocation inside process calls, the plug-in's own changes sent from there;
#  - the editor opened and closed in a window of the host's, with and without the host's
#    timer and file descriptor support, and at the host's display scale 2; a drag of Gostrel's Band 1 threshold, with Lock Mode
#    on, reaching the host from process as one gesture around value events, the other three
#    bands following; the editor's menu zoom to 150 % asking the host for that size; Gostrel's
#    spectrum display at 100, 150 and 200 % and the host's scale 2 drawing a sine an audio
#    thread plays;
#  - 100 editor cycles under valgrind (and 30 without the host's loop): no invalid access, no
#    definite leak.
# Usage: clap_checks.sh CLAP_CHECK GOSTREL.clap VELMORA.clap GOSTREL_RENDER VELMORA_RENDER PRESETS CLOSE_WINDOW SPECTRUM_PICTURE ARTIFACTS [memcheck]
set -euo pipefail

clap_check=$1 gostrel_clap=$2 velmora_clap=$3 gostrel_render=$4 velmora_render=$5 presets=$6 close_window=$7 spectrum_picture=$8 artifacts=$9
mode=${10:-plain}
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$artifacts"
source "$here/../e2e/session.sh"
source "$here/../e2e/audio_checks.sh"
trap 'stop_started_processes; rm -rf "$work"' EXIT
cd "$work"

start_xvfb "$close_window"

# Largest difference between two stereo float files (raw floats or a WAV), 2 s long each.
largest_difference()
{
    PYTHONPATH="$audio_checks_folder" python3 - "$@" <<'EOF'
import sys
from float_samples import float_samples as floats
a, b = floats(sys.argv[1]), floats(sys.argv[2])
if len(a) != len(b) or len(a) != 2 * 96000:
    sys.exit("%d and %d samples" % (len(a), len(b)))
if all(x == 0.0 for x in a):
    sys.exit("the plug-in gave silence")
print(max(abs(x - y) for x, y in zip(a, b)))
EOF
}

plugin_of() { [ "$1" = gostrel ] && echo "$gostrel_clap" || echo "$velmora_clap"; }
render_of() { [ "$1" = gostrel ] && echo "$gostrel_render" || echo "$velmora_render"; }

if [ "$mode" = memcheck ]; then
    echo "== 100 editor cycles under valgrind"
    valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite \
             --show-leak-kinds=definite --suppressions="$here/../sanitizers/valgrind.supp" --log-file="$work/valgrind.log" \
             "$clap_check" editor "$gostrel_clap" 100 >memcheck.out 2>memcheck.err \
        || { cp "$work/valgrind.log" "$artifacts/gostrel-clap-memcheck.log";
             fail "the editor cycles failed under valgrind: $(cat memcheck.out) $(grep -A20 -m3 -E 'Invalid|uninitialised|definitely lost' valgrind.log)"; }
    grep -qx cycles=100 memcheck.out || fail "the editor cycles did not finish under valgrind: $(cat memcheck.out)"
    # Where the host offers no loop of its own, JUCE's message thread runs the editor.
    valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite \
             --show-leak-kinds=definite --suppressions="$here/../sanitizers/valgrind.supp" --log-file="$work/valgrind-no-loop.log" \
             "$clap_check" editor "$velmora_clap" 30 --no-loop-support >memcheck.out 2>memcheck.err \
        || { cp "$work/valgrind-no-loop.log" "$artifacts/velmora-clap-memcheck.log";
             fail "the editor cycles without the host's loop failed under valgrind: $(cat memcheck.out) $(grep -A20 -m3 -E 'Invalid|uninitialised|definitely lost' valgrind-no-loop.log)"; }
    grep -qx cycles=30 memcheck.out || fail "the editor cycles without the host's loop did not finish under valgrind: $(cat memcheck.out)"
    echo "PASS: 100 editor cycles (Gostrel) and 30 without the host's loop (Velmora) under valgrind, clean"
    exit 0
fi

# Two seconds of the signal the other format checks use.
write_test_signal "$work" 96000
write_key_signal "$work" 96000

for product in gostrel velmora; do
    Product=${product^}
    plugin=$(plugin_of $product) render=$(render_of $product)

    echo "== $Product.clap: identity, parameters, text"
    "$clap_check" describe "$plugin" >describe.txt || fail "$(cat describe.txt)"
    version=$([ $product = gostrel ] && echo 3.1.0 || echo 1.8.0)
    feature=$([ $product = gostrel ] && echo compressor || echo reverb)
    for line in "id=com.korvane.$product" "name=$Product" vendor=Korvane "version=$version" url=https://korvane.com \
                "features=audio-effect,$feature,stereo" inputs=2 outputs=2 latency=0 text-roundtrip=ok; do
        grep -qx "$line" describe.txt || fail "$Product.clap does not report $line: $(head -12 describe.txt)"
    done
    # Gostrel's second input is its side-chain; Velmora has none.
    if [ $product = gostrel ]; then
        grep -qx sidechain=Sidechain,2 describe.txt || fail "Gostrel.clap has no stereo side-chain port: $(cat describe.txt)"
    else
        ! grep -q '^sidechain=' describe.txt || fail "Velmora.clap offers a side-chain port"
    fi
    grep -q '^description=..........' describe.txt || fail "$Product.clap has no description"
    tail=$(sed -n 's/^tail=//p' describe.txt)
    if [ $product = gostrel ]; then
        [ "$tail" = 0 ] || fail "Gostrel.clap reports a tail of $tail frames"
    else
        # Twice the default decay time (the combs' fall by 120 dB) and more at 48 kHz.
        [ "$tail" -gt 4800 ] || fail "Velmora.clap reports a tail of $tail frames, too short for its ring-out"
    fi

    # The renderer's parameters, in its order: name, range and default.
    "$render" --list | sed -n 's/^\w*  "\([^"]*\)"  \(\S*\) to \(\S*\), default \([^ ]*\).*/\1|\2|\3|\4/p' >renderer-parameters.txt
    sed -n 's/^parameter \([^|]*|[^|]*|[^|]*|[^|]*\)|.*/\1/p' describe.txt >clap-parameters.txt
    python3 - renderer-parameters.txt clap-parameters.txt <<'EOF' || fail "$Product.clap's parameters differ from the renderer's"
import sys
renderer = [line.rstrip("\n").split("|") for line in open(sys.argv[1])]
clap = [line.rstrip("\n").split("|") for line in open(sys.argv[2])]
if [r[0] for r in renderer] != [c[0] for c in clap]:
    sys.exit("names or order differ:\n%s\n%s" % ([r[0] for r in renderer], [c[0] for c in clap]))
for r, c in zip(renderer, clap):
    for a, b in zip(r[1:], c[1:]):
        if abs(float(a) - float(b)) > 1e-5 * max(1.0, abs(float(a))):
            sys.exit("%s: renderer %s, CLAP %s" % (r[0], r[1:], c[1:]))
print("%d parameters as the renderer has them" % len(clap))
EOF

    echo "== $Product.clap: a VST3-written preset, 2 s processed, the state back"
    preset=$([ $product = gostrel ] && echo "Drum Bus" || echo "Long Hall")
    "$clap_check" process "$plugin" "$presets/$Product/$preset.vstpreset" input.f32 "$product-clap.f32" "$product-clap.state" \
        >process.txt || fail "$(cat process.txt)"
    grep -qx state-roundtrip=identical process.txt || fail "$Product.clap did not give back the state it was given"
    "$render" --quiet --block 512 --tail 0 --bits 32 --state "$presets/$Product/$preset.vstpreset" input.wav "$product-expected.wav"
    difference=$(largest_difference "$product-clap.f32" "$product-expected.wav") || fail "$Product.clap's output: $difference"
    [ "$difference" = 0.0 ] || fail "$Product.clap differs from the renderer by up to $difference"
    "$render" --quiet --block 512 --tail 0 --bits 32 --state "$product-clap.state" input.wav "$product-roundtrip.wav" \
        || fail "the renderer refused the state $Product.clap saved"
    cmp -s "$product-roundtrip.wav" "$product-expected.wav" || fail "the state $Product.clap saved does not sound as the preset"
    echo "$Product.clap: equal to the renderer sample for sample; its saved state renders the same"

    if [ $product = gostrel ]; then
        echo "== Gostrel.clap: a kick on the side-chain port ducks the low band, as the renderer's --sidechain does"
        "$clap_check" process "$plugin" "$presets/Gostrel/Kick Duck.vstpreset" input.f32 gostrel-keyed.f32 gostrel-keyed.state key.f32 \
            >keyed.txt || fail "$(cat keyed.txt)"
        "$render" --quiet --block 512 --tail 0 --bits 32 --state "$presets/Gostrel/Kick Duck.vstpreset" --sidechain key.wav \
            input.wav gostrel-keyed-expected.wav || fail "the renderer refused the side-chain"
        difference=$(largest_difference gostrel-keyed.f32 gostrel-keyed-expected.wav) || fail "Gostrel.clap's keyed output: $difference"
        [ "$difference" = 0.0 ] || fail "Gostrel.clap with a key differs from the renderer by up to $difference"
        "$render" --quiet --block 512 --tail 0 --bits 32 --state "$presets/Gostrel/Kick Duck.vstpreset" input.wav gostrel-unkeyed.wav
        difference=$(largest_difference gostrel-keyed.f32 gostrel-unkeyed.wav) || fail "Gostrel.clap's keyed output: $difference"
        [ "$difference" != 0.0 ] || fail "the key on Gostrel.clap's side-chain port changed nothing"
        echo "Gostrel.clap: the key on its side-chain port sounds as the renderer's --sidechain, and unlike no key ($difference)"
    fi

    echo "== $Product.clap: presets"
    # A user who never saved a preset: the user preset folder does not exist yet.
    Other=$([ $product = gostrel ] && echo Velmora || echo Gostrel)
    HOME="$work/home-$product" "$clap_check" presets "$plugin" "$presets/$Product" "$presets/$Other" >presets.txt \
        || fail "$(cat presets.txt)"
    grep -qx other-product=refused presets.txt || fail "$Product.clap did not refuse $Other's presets: $(cat presets.txt)"
    diff <(sed -n 's/^preset //p' presets.txt | sort) <(ls "$presets/$Product" | sed -n 's/\.vstpreset$//p' | sort) \
        || fail "$Product.clap offers other presets than the build wrote"
    grep -qx damaged-preset=refused presets.txt || fail "$Product.clap loaded a damaged preset"

    echo "== $Product.clap: events and a careless host"
    # Gostrel's first crossover moved above the second: its crossover rule then moves it back
    # from the audio thread, and that change must reach the host from process.
    if [ $product = gostrel ]; then target=("Crossover Frequency 1" 12000); else target=(mix 1); fi
    "$clap_check" events "$plugin" "${target[@]}" >events.txt || fail "$(cat events.txt)"
    for line in "mid-block-event=frame 300" bad-values=clamped-or-ignored out-of-order-events=ok careless-calls=ok \
                process-allocations=0 rates-and-blocks=ok hostile-states=refused; do
        grep -qx "$line" events.txt || fail "$Product.clap: no '$line' in $(cat events.txt)"
    done
    if [ $product = gostrel ]; then
        grep -qx 'process-output-events=[1-9][0-9]*' events.txt || fail "Gostrel's crossover rule did not reach the host: $(cat events.txt)"
    fi

    echo "== $Product.clap: threads, typed text and sizes as real hosts use them"
    automated=$([ $product = gostrel ] && echo "Band 1 Threshold" || echo Decay)
    "$clap_check" threads "$plugin" "$automated" >threads.txt 2>threads.err || fail "$(cat threads.txt threads.err)"
    for line in value-order=ok echoes=0 concurrent-instances=200; do
        grep -qx "$line" threads.txt || fail "$Product.clap: no '$line' in $(cat threads.txt)"
    done
    tail_changes=$(sed -n 's/^tail-changes=//p' threads.txt)
    # Gostrel has no tail; Velmora's follows its automated decay.
    if [ $product = gostrel ]; then [ "$tail_changes" = 0 ]; else [ "$tail_changes" -gt 0 ]; fi \
        || fail "$Product.clap told the host of $tail_changes tail changes"
    "$clap_check" text "$plugin" >text.txt || fail "$(cat text.txt)"
    grep -qx typed-text=ok text.txt || fail "$(cat text.txt)"
    "$clap_check" sizes "$plugin" >sizes.txt 2>sizes.err || fail "$(cat sizes.txt sizes.err)"
    grep -qx scale-changes=kept-zoom sizes.txt || fail "$Product.clap's editor sizes: $(cat sizes.txt)"
    cat threads.txt sizes.txt
    if [ $product = velmora ]; then
        # The bar under the face, at 100 %: the middle of the 28 pixels under the 464 of the face.
        "$clap_check" panel "$plugin" 232 478 >panel.txt 2>panel.err || fail "$(cat panel.txt panel.err)"
        grep -qx panel=464x492-464x718 panel.txt || fail "Velmora.clap's panel: $(cat panel.txt panel.err)"
        cat panel.txt
    fi

    echo "== $Product.clap: the editor in the host's window"
    # Each face with its panel bar.
    size=$([ $product = gostrel ] && echo 730x508 || echo 464x492)
    scaled=$([ $product = gostrel ] && echo 1460x1016 || echo 928x984)
    # Asked for 1095 x 900: Gostrel fits 150 %, Velmora the height.
    resized=$([ $product = gostrel ] && echo 1095x762 || echo 849x900)
    for loop in "" --no-loop-support; do
        "$clap_check" editor "$plugin" 20 $loop >editor.txt 2>editor.err || fail "$(cat editor.txt editor.err)"
        grep -qx "editor=$size" editor.txt && grep -qx cycles=20 editor.txt && grep -qx "editor-at-scale-2=$scaled" editor.txt \
            && grep -qx "window-at-scale-2=$scaled" editor.txt && grep -qx "resized=$resized" editor.txt \
            || fail "$Product.clap's editor ${loop:-with the loop of the host}: $(cat editor.txt)"
    done
done

echo "== Gostrel.clap: states loaded with the editor open"
"$clap_check" crossovers "$gostrel_clap" >crossovers.txt 2>crossovers.err || fail "$(cat crossovers.txt crossovers.err)"
grep -qx crossovers-with-editor-open=as-a-new-instance crossovers.txt || fail "$(cat crossovers.txt)"

echo "== Gostrel.clap: a user drags Band 1's threshold with Lock Mode on"
"$clap_check" editor "$gostrel_clap" 1 6 >drag.txt 2>drag.err &
host_pid=$!
started_pids+=($host_pid)
wait_for 30 grep -q '^window=' drag.txt || fail "the host opened no editor: $(cat drag.txt drag.err)"
window=$(sed -n 's/^window=//p' drag.txt)
import -window "$window" "$artifacts/gostrel-clap-editor.png"
# The threshold knob of band 1 sits at (91, 195) in the editor at 100 %.
xdotool mousemove --window "$window" 91 195 mousedown 1 sleep 0.2 \
        mousemove --window "$window" 91 180 sleep 0.2 mousemove --window "$window" 91 160 sleep 0.2 \
        mousemove --window "$window" 91 140 sleep 0.2 mouseup 1
# Then the editor's menu (a right click on the background) at "150 %", the fifteenth item:
# the host is asked for the new size.
sleep 0.5
xdotool mousemove --window "$window" 20 400 click 3
sleep 0.8
for _ in $(seq 15); do xdotool key Down; sleep 0.05; done
xdotool key Return
wait "$host_pid" || fail "the host failed: $(cat drag.txt drag.err)"
forget_pid "$host_pid"
python3 - drag.txt <<'EOF' || fail "the drag did not reach the host as it should: $(cat drag.txt)"
import sys
events = [line.split(" ", 1) for line in open(sys.argv[1]).read().splitlines() if line.split(" ", 1)[0] in ("begin", "value", "end")]
dragged = [kind for kind, name in events if name == "Band 1 Threshold"]
if dragged.count("begin") != 1 or dragged[0] != "begin" or dragged[-1] != "end" or dragged.count("end") != 1 or dragged.count("value") < 2:
    sys.exit("Band 1 Threshold: %s" % dragged)
for band in (2, 3, 4):
    if ("value", "Band %d Threshold" % band) not in [tuple(e) for e in events]:
        sys.exit("Lock Mode moved no value of band %d to the host" % band)
print("Band 1 Threshold: %d value events inside one gesture; bands 2-4 followed" % dragged.count("value"))
EOF
grep -qx 'requested-resize=1095x762' drag.txt || fail "the editor's zoom to 150 % did not ask the host for 1095 x 762: $(grep requested drag.txt)"

echo "== Gostrel.clap: the spectrum display, shown as its user left it, at the user's zooms and the host's scale 2"
mkdir -p "$XDG_CONFIG_HOME/Korvane"
echo open >"$XDG_CONFIG_HOME/Korvane/Gostrel.display"
for step in "1 100" "1 150" "1 200" "2 100"; do
    read -r scale percent <<<"$step"
    echo "zoom=$percent" >"$XDG_CONFIG_HOME/Korvane/Gostrel.editor"
    "$clap_check" spectrum "$gostrel_clap" $scale 6 >spectrum.txt 2>spectrum.err &
    host_pid=$!
    started_pids+=($host_pid)
    wait_for 30 grep -q '^editor=' spectrum.txt || fail "the host opened no editor: $(cat spectrum.txt spectrum.err)"
    window=$(sed -n 's/^window=//p' spectrum.txt)
    factor=$((scale * percent))
    [ "$(sed -n 's/^editor=//p' spectrum.txt)" = "$((730 * factor / 100))x$((676 * factor / 100))" ] \
        || fail "with its display Gostrel's editor at scale $scale and $percent % is $(sed -n 's/^editor=//p' spectrum.txt)"
    shot="$artifacts/gostrel-clap-spectrum-scale-$scale-zoom-$percent.png"
    import -window "$window" "$shot"
    seen=$("$spectrum_picture" "$shot" 0 0 "$(python3 -c "print($factor / 100)")")
    echo "$shot: $seen"
    peak=$(sed -n 's/.*peak_hz=\([0-9]*\).*/\1/p' <<<"$seen")
    [ -n "$peak" ] && [ "$peak" -ge 1960 ] && [ "$peak" -le 2040 ] && grep -q 'lines=3$' <<<"$seen" \
        || fail "at scale $scale and $percent % the 2 kHz sine is drawn at $peak Hz or a crossover line is missing: $seen (see $shot)"
    wait "$host_pid" || fail "the host failed: $(cat spectrum.txt spectrum.err)"
    forget_pid "$host_pid"
done
rm "$XDG_CONFIG_HOME/Korvane/Gostrel.editor"
rm "$XDG_CONFIG_HOME/Korvane/Gostrel.display"

echo "PASS: both CLAP plug-ins in our CLAP host"
