#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: real state blobs of both products ("VC2!", little-endian
length of the XML text, the text, a zero byte) plus a few damaged ones."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def blob(xml):
    text = xml.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


def params(root, values):
    children = "".join('<PARAM id="%s" value="%s"/>' % item for item in values)
    return '<?xml version="1.0" encoding="UTF-8"?> <%s>%s</%s>' % (root, children, root)


gostrel = [("crossoverFreqB", "100"), ("crossoverFreqA", "1000"), ("crossoverFreqC", "10000"), ("lock", "1")]
for band in range(1, 5):
    gostrel += [("threshold%d" % band, "-24"), ("attack%d" % band, "3.5"), ("release%d" % band, "150"),
                ("ratio%d" % band, "4"), ("makeUp%d" % band, "12"), ("solo%d" % band, "0")]
velmora = [("mix", "0.5"), ("decay", "0.51"), ("masterBypass", "0")]

seeds = {
    "gostrel": {
        "defaults": blob(params("savedParams", gostrel)),
        "extremes": blob(params("savedParams", [("crossoverFreqB", "15000"), ("crossoverFreqA", "20"), ("threshold1", "-1e30"),
                                                ("ratio2", "nan"), ("makeUp3", "99999"), ("solo4", "1")])),
        "wrong-root": blob(params("parameters", velmora)),
    },
    "velmora": {
        "defaults": blob(params("parameters", velmora)),
        "extremes": blob(params("parameters", [("mix", "1"), ("decay", "60"), ("masterBypass", "1"), ("unknown", "3")])),
        "wrong-root": blob(params("savedParams", gostrel[:4])),
    },
}

# Damaged ones a fuzzer's small mutations do not reach: nesting past the readers' depth limit,
# and entries whose value is not a whole number.
for product, root, first in (("gostrel", "savedParams", gostrel[0]), ("velmora", "parameters", velmora[0])):
    entry = '<PARAM id="%s" value="%s"/>' % first
    for depth in (100, 5000):
        xml = '<?xml version="1.0" encoding="UTF-8"?> <%s>%s%s%s</%s>' % (root, entry, "<a>" * depth, "</a>" * depth, root)
        seeds[product]["nested-%d" % depth] = blob(xml)
    # Nesting a quote-minded reader would take for an attribute value: the parser ends the
    # element at the stray quote (or its entity runs past the closing quote) and nests the rest.
    for name, opening in (("nesting-after-stray-quote", '<r "'), ("nesting-after-entity", '<r a="&x" b=\';"')):
        xml = '<?xml version="1.0" encoding="UTF-8"?> <%s>%s%s%s</%s>' % (root, entry, opening, "<a>" * 5000, root)
        seeds[product][name] = blob(xml)
    seeds[product]["unknown-entity"] = blob('<?xml version="1.0" encoding="UTF-8"?> <%s>%s&<a>&#x4;</%s>' % (root, entry, root))
    seeds[product]["reference-cut-short"] = blob('<?xml version="1.0" encoding="UTF-8"?> <%s>%s&#x' % (root, entry))
    seeds[product]["not-numbers"] = blob(params(root, [(first[0], text) for text in ("-", "e", ".", "+", "1-2", "1e5e5")]))



def juce_base64(data):
    """JUCE's base64 form: the byte count, '.', then six bits a character from the least
    significant bit of the first byte on."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return "%d.%s" % (len(data), "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))


def lv2_preset(state_string):
    return ('<https://korvane.com/plugins/x/presets/p>\n    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n'
            '    <http://lv2plug.in/ns/ext/state#state> [ <https://korvane.com/plugins/x:StateString> "%s" ] .\n'
            % state_string).encode("utf-8", "surrogateescape")


def settings(values):
    entries = "".join('  <VALUE name="%s" val="%s"/>\n' % item for item in values)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n%s</PROPERTIES>\n' % entries).encode("utf-8", "surrogateescape")


# Preset files as the renderers read them, among them the ones that once crashed: an overlong
# UTF-8 zero inside the state string, a negative base64 count.
for product, root, values in (("gostrel", "savedParams", gostrel), ("velmora", "parameters", velmora)):
    good = juce_base64(blob(params(root, values)))
    seeds[product]["lv2-preset"] = lv2_preset(good)
    seeds[product]["lv2-preset-overlong-zero"] = lv2_preset(good[:8] + "\udcc0\udc80" + good[8:])
    seeds[product]["lv2-preset-negative-count"] = lv2_preset("-1.AAAA")

# The applications' settings files, among them the ones that crashed every start: deep nesting
# inside the device set-up, a base64 count of -1 in the stored state.
audio_setup = '&lt;DEVICESETUP deviceType=&quot;JACK&quot; audioOutputDeviceName=&quot;system&quot;/&gt;'
stored = juce_base64(blob(params("savedParams", gostrel)))
seeds["settings"] = {
    "good": settings([("audioSetup", audio_setup), ("shouldMuteInput", "0"), ("filterState", stored)]),
    "nested-device-set-up": settings([("audioSetup", "&lt;a&gt;" * 100000), ("filterState", stored)]),
    "negative-count": settings([("filterState", "-1.AAAA")]),
    "huge-count": settings([("filterState", "4000000000.AAAA")]),
    "count-past-the-text": settings([("filterState", "100.AAAA")]),
    "overlong-zero": settings([("shouldMuteInput", "1\udcc0\udc80"), ("filterState", stored)]),
}



def trailed(state, private=b"", claimed=None):
    """A state as JUCE's VST3 client writes it: eight zero bytes, its private data, that data's
    size, "JUCEPrivateData"."""
    size = len(private) if claimed is None else claimed
    return state + b"\0" * 8 + private + struct.pack("<Q", size) + b"JUCEPrivateData"


bypass_off = b"JUCEPrivateData\0\x01\x01Bypass\0\x01\x01\x03\x00"
velmora_blob = blob(params("parameters", velmora))
plain = trailed(velmora_blob, bypass_off)
bank = b"CcnK" + struct.pack(">I", 152 + len(plain)) + b"FBCh" + struct.pack(">IIII", 2, 0x4b767262, 0x10800, 1) + b"\0" * 128 + struct.pack(">I", len(plain)) + plain
# The VST3 states that once crashed the host: sizes in the trailer and in the VST2 layers that
# point outside the state, private data whose counts loop for billions of rounds.
seeds["vst3"] = {
    "plain": plain,
    "wrapped-bank": b"VstW" + struct.pack(">III", 8, 1, 0) + bank,
    "trailer-too-large": trailed(velmora_blob, claimed=1 << 40),
    "trailer-short": struct.pack("<Q", 1 << 40) + b"JUCEPrivateData",
    "endless-properties": trailed(velmora_blob, b"JUCEPrivateData\0\x04\xff\xff\xff\x7f"),
    "endless-array": trailed(velmora_blob, b"JUCEPrivateData\0\x01\x01Bypass\0\x06\x07\x04\xff\xff\xff\x7f\x00"),
    "wrapped-bank-header-past-the-end": b"VstW" + struct.pack(">III", 0x7ffffff0, 1, 0),
}

for product, files in seeds.items():
    folder = os.path.join(here, "corpus", product)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        with open(os.path.join(folder, name + "-truncated"), "wb") as out:
            out.write(data[: len(data) // 2])
