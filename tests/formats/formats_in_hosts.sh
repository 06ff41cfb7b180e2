#!/usr/bin/env bash
# Both products' VST3 and LV2 builds in real hosts, on a private X display and JACK server:
#  - Debian's lilv tools find the LV2 bundles under their URIs, with their ports and parameters;
#  - JUCE's VST3 and LV2 hosting loads every plug-in, compares its sound with the processor's,
#    moves its state and opens its editor (plugin_format_tests);
#  - jalv, a real LV2 host, runs each plug-in on JACK with a stored state while we play a signal
#    into it and record what comes out, which must equal the processor's output sample for sample;
#    its GTK build shows each plug-in's editor (screenshots in the artefacts folder).
set -euo pipefail

format_tests=$1 round_trip=$2 close_window=$3 gostrel_render=$4 velmora_render=$5
gostrel_lv2=$6 velmora_lv2=$7 uri_prefix=$8 artifacts=$9

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
# KOR_KEEP_WORK=1 keeps the scratch folder (signal, renders, recordings) for a look afterwards.
[ -z "${KOR_KEEP_WORK:-}" ] || echo "work folder: $work"
source "$here/../e2e/session.sh"
source "$here/../e2e/audio_checks.sh"
trap 'stop_started_processes; [ -n "${KOR_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

start_xvfb "$close_window"
# Long periods (43 ms) leave a loaded machine room before a cycle is missed.
period=2048
start_jack $period

echo "== each LV2 parameter with a unit names it, as hosts show it beside the value"
units="http://lv2plug.in/ns/extensions/units#"
for expected in "gostrel threshold1 db" "gostrel attack1 ms" "gostrel crossoverFreqA hz" "velmora predelay ms" \
                "velmora size pc" "velmora damping hz" "velmora width pc"; do
    read -r product id unit <<<"$expected"
    bundle=$([ $product = gostrel ] && echo "$gostrel_lv2" || echo "$velmora_lv2")
    # The parameter's statement, from its subject to the full stop that ends it.
    statement=$(tr -d '\r' <"$bundle/dsp.ttl" | sed -n "/^plug:$id\$/,/ \.\$/p")
    grep -qF "<${units}unit> <${units}$unit>" <<<"$statement" || fail "$product's $id has no unit $unit in dsp.ttl: $statement"
done

echo "== lilv finds both LV2 bundles"
export LV2_PATH="$(dirname "$gostrel_lv2"):$(dirname "$velmora_lv2")"
listed="$(lv2ls)"
for product in gostrel velmora; do
    uri="$uri_prefix/$product"
    grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri: $listed"
    bundle=$([ $product = gostrel ] && echo "$gostrel_lv2" || echo "$velmora_lv2")
    grep -q "<$uri>" "$bundle/manifest.ttl" || fail "$bundle/manifest.ttl does not publish $uri"
    version=$([ $product = gostrel ] && echo 3.1.0 || echo 1.8.0)
    grep -q "doap:revision \"$version\"" "$bundle/dsp.ttl" || fail "$uri does not publish its version $version"

    info="$(lv2info "$uri")"
    # The factory presets by name, and no blank entry beside them.
    presets="$(sed -n '/^\tPresets:/,/^$/p' <<<"$info" | sed '1d;$d' | sed 's/^[[:space:]]*//' | sort)"
    expected_presets="$(ls "$bundle" | sed -n 's/^preset-\(.*\)\.ttl$/\1/p' | sort)"
    [ "$(wc -l <<<"$presets")" = "$(wc -l <<<"$expected_presets")" ] && ! grep -qx '' <<<"$presets" \
        || fail "lv2info $uri lists other presets than the factory ones, or a blank one: $presets"
    for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
        grep -q "Symbol: *$port\$" <<<"$info" || fail "lv2info $uri shows no port $port"
    done
    # Every parameter is published as a writable property with the processor's ID, name,
    # range and default (as the renderer lists them from the processor).
    render=$([ $product = gostrel ] && echo "$gostrel_render" || echo "$velmora_render")
    "$render" --list >"$work/$product-parameters.txt"
    python3 - "$bundle/dsp.ttl" "$work/$product-parameters.txt" <<'EOF' || fail "$uri publishes other parameters than the processor has"
import re, sys
ttl, listed = open(sys.argv[1]).read(), open(sys.argv[2]).read()
published = re.findall(r'plug:(\w+)\n\ta lv2:Parameter ;\n(?:\t<http://lv2plug.in/ns/extensions/units#unit> <[^>]*> ;\n)?\trdfs:label "([^"]*)" ;.*?lv2:default ([^ ;]+) ;\n\tlv2:minimum ([^ ;]+) ;\n\tlv2:maximum ([^ \t;]+)', ttl, re.S)
expected = re.findall(r'^(\w+)  "([^"]*)"  (\S+) to (\S+), default (\S+)', listed, re.M)
if not expected:
    sys.exit("the renderer lists no parameters")
if len(published) != len(expected):
    sys.exit("%d parameters published, %d in the processor" % (len(published), len(expected)))
close = lambda a, b: abs(float(a) - float(b)) <= 1e-6 * max(1.0, abs(float(b)))
for (pid, name, default, low, high), (eid, ename, elow, ehigh, edefault) in zip(published, expected):
    if (pid, name) != (eid, ename) or not (close(low, elow) and close(high, ehigh) and close(default, edefault)):
        sys.exit("published %s %r %s..%s default %s; the processor has %s %r %s..%s default %s"
                 % (pid, name, low, high, default, eid, ename, elow, ehigh, edefault))
EOF
done

echo "== JUCE's VST3 and LV2 hosting"
KOR_ARTIFACTS="$artifacts" "$format_tests" || fail "plugin_format_tests failed"

write_test_signal "$work"

# Plays the test signal through jalv running product $1 from the saved state folder $2 and
# records what comes out into $3 (jalv's log in $4). jalv reads commands on its standard input
# and ends at its end: a pipe held open here. A round trip an xrun disturbed (a loaded machine)
# is run again from a fresh jalv, whose plug-in starts from the stored state again; three tries.
jalv_round_trip()
{
    local product=$1 state=$2 recording=$3 log=$4 attempt status jalv_pid
    local uri="$uri_prefix/$product"
    for attempt in 1 2 3; do
        rm -f "$work/jalv-$product.in"
        mkfifo "$work/jalv-$product.in"
        jalv -x -n "kor_$product" -l "$state" "$uri" <"$work/jalv-$product.in" >"$log" 2>&1 &
        jalv_pid=$!
        started_pids+=($jalv_pid)
        exec 4>"$work/jalv-$product.in"
        wait_for 30 bash -c "jack_lsp | grep -qx 'kor_$product:audio_out_2'" \
            || { cat "$log"; fail "jalv did not start $uri from $state"; }

        status=0
        "$round_trip" "$work/input.f32" "$recording" "kor_$product" || status=$?
        exec 4>&-
        kill "$jalv_pid" 2>/dev/null || true
        wait "$jalv_pid" 2>/dev/null || true
        forget_pid "$jalv_pid"
        wait_for 10 bash -c "! jack_lsp | grep -q '^kor_$product:'" || fail "jalv's client did not leave the server"

        [ $status -eq 3 ] || break
    done
    [ $status -eq 0 ] || fail "the round trip through jalv from $state failed (status $status)"
}

for product in gostrel velmora; do
    echo "== jalv runs $product on JACK with a stored state"
    uri="$uri_prefix/$product"
    if [ $product = gostrel ]; then
        render=$gostrel_render
        write_state savedParams "$work/$product.state" threshold1=-30 ratio1=6 threshold2=-35 makeUp3=4 attack4=1.5
    else
        render=$velmora_render
        write_state parameters "$work/$product.state" mix=0.35 decay=2.5 predelay=20 size=140 damping=4000 lowCut=250 highCut=8000 width=160 stereo=60
    fi
    write_lv2_state "$uri" "$work/$product.state" "$work/$product-lv2-state"

    # The processor's reference runs in JACK's period as its block size.
    "$render" --quiet --block $period --tail 0 --bits 32 --state "$work/$product.state" "$work/input.wav" "$work/$product-expected.wav"
    "$render" --quiet --block $period --tail 0 --bits 32 "$work/input.wav" "$work/$product-default.wav"

    jalv_round_trip "$product" "$work/$product-lv2-state" "$work/$product-jalv.f32" "$work/jalv-$product.log"


    if ! compare_output "$work/$product-expected.wav" "$work/$product-jalv.f32" "$work/$product-default.wav"; then
        mkdir -p "$artifacts"
        cp "$work/$product-expected.wav" "$work/$product-jalv.f32" "$work/jalv-$product.log" "$artifacts/" || true
        fail "$product through jalv does not sound like the processor (files in $artifacts)"
    fi
done

# Each factory preset in the bundle: lilv lists it, and jalv, given the preset's own description
# as a saved state (jalv loads states, not presets by URI), loads it through the plug-in's state
# interface and sounds as the renderer does with the same preset file as its state.
for product in gostrel velmora; do
    uri="$uri_prefix/$product"
    bundle=$([ $product = gostrel ] && echo "$gostrel_lv2" || echo "$velmora_lv2")
    render=$([ $product = gostrel ] && echo "$gostrel_render" || echo "$velmora_render")
    info="$(lv2info "$uri")"
    presets=("$bundle"/preset-*.ttl)
    [ ${#presets[@]} -ge 4 ] && [ -f "${presets[0]}" ] || fail "$bundle holds no presets"
    "$render" --quiet --block $period --tail 0 --bits 32 "$work/input.wav" "$work/$product-default.wav"
    for preset_file in "${presets[@]}"; do
        slug=$(basename "$preset_file" .ttl); slug=${slug#preset-}
        label=$(sed -n 's/.*rdf-schema#label> "\([^"]*\)".*/\1/p' "$preset_file")
        echo "== jalv runs $product's preset \"$label\""
        grep -qF "$label" <<<"$info" || fail "lv2info does not list $product's preset \"$label\""
        "$render" --quiet --block $period --tail 0 --bits 32 --state "$preset_file" "$work/input.wav" "$work/$product-$slug.wav" \
            || fail "the renderer does not take the preset file $preset_file"
        state_folder="$work/$product-$slug-state"
        mkdir -p "$state_folder"
        sed "s|<$uri/presets/$slug>|<>|" "$preset_file" >"$state_folder/state.ttl"
        cat >"$state_folder/manifest.ttl" <<EOF
<state.ttl> a <http://lv2plug.in/ns/ext/presets#Preset> ;
    <http://lv2plug.in/ns/lv2core#appliesTo> <$uri> ;
    <http://www.w3.org/2000/01/rdf-schema#seeAlso> <state.ttl> .
EOF
        jalv_round_trip "$product" "$state_folder" "$work/$product-$slug-jalv.f32" "$work/jalv-$product-$slug.log"

        compare_output "$work/$product-$slug.wav" "$work/$product-$slug-jalv.f32" "$work/$product-default.wav" \
            || fail "$product's preset \"$label\" in jalv does not sound as its state should"
    done
done

for product in gostrel velmora; do
    echo "== jalv shows $product's editor"
    uri="$uri_prefix/$product"
    jalv.gtk3 "$uri" >"$work/jalv-gtk-$product.log" 2>&1 &
    jalv_pid=$!
    started_pids+=($jalv_pid)
    # jalv names its window after the plug-in; the editor inside it is JUCE's X11 window.
    title=$([ $product = gostrel ] && echo Gostrel || echo Velmora)
    wait_for 30 xdotool search --name "^$title\$" || { cat "$work/jalv-gtk-$product.log"; fail "jalv.gtk3 opened no window for $uri"; }
    sleep 2
    mkdir -p "$artifacts"
    shot="$artifacts/$product-lv2-editor-in-jalv.png"
    import -window "$(xdotool search --name "^$title\$" | head -1)" "$shot"
    # A drawn editor has its many shades; an empty or failed one a handful.
    colours=$(convert "$shot" -format '%k' info:)
    [ "$colours" -gt 200 ] || fail "$product's editor in jalv looks empty ($colours colours, see $shot)"
    kill "$jalv_pid" 2>/dev/null || true
    wait "$jalv_pid" 2>/dev/null || true
    forget_pid "$jalv_pid"
    # jalv falls back to sliders of its own when it cannot show a plug-in's UI; it names the UI
    # it shows (in its log, complete once it has ended).
    grep -q "^UI: *$uri:UI\$" "$work/jalv-gtk-$product.log" \
        || fail "jalv.gtk3 did not show $product's own editor: $(cat "$work/jalv-gtk-$product.log")"
done

echo "PASS: both products' VST3 and LV2 builds work in real hosts"
