# Shared by the end-to-end scripts that play audio through a product: a test signal, state
# blobs and LV2 state folders written the way the products write them, and the sample-exact
# comparison of a recording with the processor's output.
audio_checks_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# A stereo signal at 48 kHz ($4: "test", tone bursts and noise; "kick", a 55 Hz burst falling in
# level every half second, for a side-chain key), $3 frames long, as a 32-bit float WAV for the
# renderer ($1/$2.wav) and as raw interleaved floats for the player ($1/$2.f32).
write_signal()
{
    python3 - "$1" "$2" "$3" "$4" <<'EOF'
import math, random, struct, sys
work, name, frames, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
random.seed(3)
rate = 48000
samples = []
for n in range(frames):
    if kind == "kick":
        t = (n % 24000) / rate
        kick = 0.9 * math.exp(-t * 12.0) * math.sin(2 * math.pi * 55 * t)
        samples += [kick, kick]
    else:
        level = 0.9 if (n // 6000) % 2 == 0 else 0.05
        tone = math.sin(2 * math.pi * 330 * n / rate)
        samples += [level * (0.6 * tone + random.uniform(-0.3, 0.3)), level * (0.4 * tone + random.uniform(-0.3, 0.3))]
data = struct.pack("<%df" % len(samples), *samples)
with open("%s/%s.f32" % (work, name), "wb") as out:
    out.write(data)
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
with open("%s/%s.wav" % (work, name), "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
EOF
}

write_test_signal() { write_signal "$1" input "${2:-72000}" test; }
write_key_signal() { write_signal "$1" key "${2:-72000}" kick; }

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
    PYTHONPATH="$audio_checks_folder" python3 - "$@" <<'EOF'
import sys
from float_samples import float_samples
expected_wav, recorded, default_wav = sys.argv[1:4]
expected, default, got = float_samples(expected_wav), float_samples(default_wav), float_samples(recorded)
if len(got) != len(expected):
    sys.exit("recorded %d samples, the processor made %d" % (len(got), len(expected)))
if expected == default:
    sys.exit("the stored state changes nothing: the comparison would prove nothing")
bad = [i for i in range(len(got)) if got[i] != expected[i]]
if bad:
    i = bad[0]
    sys.exit("%d of %d samples differ; first at frame %d channel %d: %r recorded, %r from the processor"
             % (len(bad), len(got), i // 2, i % 2, got[i], expected[i]))
print("the recorded output equals the processor's: %d frames" % (len(got) // 2))
EOF
}

