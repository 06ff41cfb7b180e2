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
trap 'stop_started_processes; [ -n "${KOR_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

start_xvfb "$close_window"
# Long periods (43 ms) leave a loaded machine room before a cycle is missed.
period=2048
start_jack $period

echo "== lilv finds both LV2 bundles"
export LV2_PATH="$(dirname "$gostrel_lv2"):$(dirname "$velmora_lv2")"
listed="$(lv2ls)"
for product in gostrel velmora; do
    uri="$uri_prefix/$product"
    grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri: $listed"
    bundle=$([ $product = gostrel ] && echo "$gostrel_lv2" || echo "$velmora_lv2")
    grep -q "<$uri>" "$bundle/manifest.ttl" || fail "$bundle/manifest.ttl does not publish $uri"
    version=$([ $product = gostrel ] && echo 3.0.0 || echo 1.8.0)
    grep -q "doap:revision \"$version\"" "$bundle/dsp.ttl" || fail "$uri does not publish its version $version"

    info="$(lv2info "$uri")"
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
published = re.findall(r'plug:(\w+)\n\ta lv2:Parameter ;\n\trdfs:label "([^"]*)" ;.*?lv2:default ([^ ;]+) ;\n\tlv2:minimum ([^ ;]+) ;\n\tlv2:maximum ([^ \t;]+)', ttl, re.S)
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
"$format_tests" || fail "plugin_format_tests failed"

# A stereo test signal (tone bursts and noise), as a 32-bit float WAV for the renderer and as
# raw interleaved floats for the player.
python3 - "$work" <<'EOF'
import math, random, struct, sys
work = sys.argv[1]
random.seed(3)
frames, rate = 72000, 48000
samples = []
for n in range(frames):
    level = 0.9 if (n // 6000) % 2 == 0 else 0.05
    tone = math.sin(2 * math.pi * 330 * n / rate)
    samples += [level * (0.6 * tone + random.uniform(-0.3, 0.3)), level * (0.4 * tone + random.uniform(-0.3, 0.3))]
data = struct.pack("<%df" % len(samples), *samples)
with open(work + "/input.f32", "wb") as out:
    out.write(data)
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
with open(work + "/input.wav", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
EOF

# The stored state: the processor's state blob, as every format stores it.
write_state()
{
    local root=$1 blob=$2; shift 2
    python3 - "$root" "$blob" "$@" <<'EOF'
import struct, sys
root, path, entries = sys.argv[1], sys.argv[2], sys.argv[3:]
params = "".join('<PARAM id="%s" value="%s"/>' % tuple(e.split("=")) for e in entries)
text = ('<?xml version="1.0" encoding="UTF-8"?> <%s>%s</%s>' % (root, params, root)).encode()
with open(path, "wb") as out:
    out.write(b"VC2!" + struct.pack("<I", len(text)) + text + b"\0")
EOF
}

# An LV2 state folder as hosts save it, holding the blob where JUCE's LV2 client keeps it.
write_lv2_state()
{
    local uri=$1 blob=$2 folder=$3
    mkdir -p "$folder"
    cat >"$folder/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <state.ttl> .
EOF
    cat >"$folder/state.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <$uri> ;
    state:state [ <$uri:StateString> "$(juce_base64 "$blob")" ] .
EOF
}

# JUCE's own base64 form, which its LV2 client stores the blob in: the byte count, '.', then
# six bits a character from the least significant bit of the first byte on.
juce_base64()
{
    python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
print("%d.%s" % (len(data), "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))))
EOF
}

compare_output()
{
    python3 - "$@" <<'EOF'
import struct, sys
expected_wav, recorded, default_wav = sys.argv[1:4]
def wav_floats(path):
    data = open(path, "rb").read()
    pos = 12
    while pos < len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body)
        pos += 8 + size + (size & 1)
    sys.exit("no data in " + path)
expected, default = wav_floats(expected_wav), wav_floats(default_wav)
raw = open(recorded, "rb").read()
got = struct.unpack("<%df" % (len(raw) // 4), raw)
if len(got) != len(expected):
    sys.exit("recorded %d samples, the processor made %d" % (len(got), len(expected)))
if expected == default:
    sys.exit("the stored state changes nothing: the comparison would prove nothing")
bad = [i for i in range(len(got)) if got[i] != expected[i]]
if bad:
    i = bad[0]
    sys.exit("%d of %d samples differ; first at frame %d channel %d: %r from jalv, %r from the processor"
             % (len(bad), len(got), i // 2, i % 2, got[i], expected[i]))
print("jalv's output equals the processor's: %d frames" % (len(got) // 2))
EOF
}

for product in gostrel velmora; do
    echo "== jalv runs $product on JACK with a stored state"
    uri="$uri_prefix/$product"
    if [ $product = gostrel ]; then
        render=$gostrel_render
        write_state savedParams "$work/$product.state" threshold1=-30 ratio1=6 threshold2=-35 makeUp3=4 attack4=1.5
    else
        render=$velmora_render
        write_state parameters "$work/$product.state" mix=0.35 decay=2.5
    fi
    write_lv2_state "$uri" "$work/$product.state" "$work/$product-lv2-state"

    # The processor's reference runs in JACK's period as its block size.
    "$render" --quiet --block $period --tail 0 --bits 32 --state "$work/$product.state" "$work/input.wav" "$work/$product-expected.wav"
    "$render" --quiet --block $period --tail 0 --bits 32 "$work/input.wav" "$work/$product-default.wav"

    # jalv reads commands on its standard input and ends at its end: a pipe held open here.
    # A round trip an xrun disturbed (a loaded machine) is run again from a fresh jalv, whose
    # plug-in starts from the stored state again; three tries.
    for attempt in 1 2 3; do
        rm -f "$work/jalv-$product.in"
        mkfifo "$work/jalv-$product.in"
        jalv -x -n "kor_$product" -l "$work/$product-lv2-state" "$uri" <"$work/jalv-$product.in" >"$work/jalv-$product.log" 2>&1 &
        jalv_pid=$!
        started_pids+=($jalv_pid)
        exec 4>"$work/jalv-$product.in"
        wait_for 30 bash -c "jack_lsp | grep -qx 'kor_$product:audio_out_2'" \
            || { cat "$work/jalv-$product.log"; fail "jalv did not start $uri"; }

        status=0
        "$round_trip" "$work/input.f32" "$work/$product-jalv.f32" "kor_$product" || status=$?
        exec 4>&-
        kill "$jalv_pid" 2>/dev/null || true
        wait "$jalv_pid" 2>/dev/null || true
        forget_pid "$jalv_pid"
        wait_for 10 bash -c "! jack_lsp | grep -q '^kor_$product:'" || fail "jalv's client did not leave the server"

        [ $status -eq 3 ] || break
    done
    [ $status -eq 0 ] || fail "the round trip through jalv failed (status $status)"

    if ! compare_output "$work/$product-expected.wav" "$work/$product-jalv.f32" "$work/$product-default.wav"; then
        mkdir -p "$artifacts"
        cp "$work/$product-expected.wav" "$work/$product-jalv.f32" "$work/jalv-$product.log" "$artifacts/" || true
        fail "$product through jalv does not sound like the processor (files in $artifacts)"
    fi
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
