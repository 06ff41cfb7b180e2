"""The samples of a 32-bit float WAV file, or of a file of raw interleaved 32-bit floats (what
jack_round_trip and the Windows hosts record), for the end-to-end comparisons. Every comparison
reads its samples here, so a NaN or an infinity fails it: max() and abs() differences pass over
a NaN that is not the first sample."""
import math
import struct
import sys


def finite(path, samples):
    for i, x in enumerate(samples):
        if not math.isfinite(x):
            sys.exit("%s holds a non-finite sample (%r at sample %d)" % (path, x, i))
    return samples


def float_samples(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF":
        return finite(path, struct.unpack("<%df" % (len(data) // 4), data))
    pos = 12
    while pos < len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            return finite(path, struct.unpack("<%df" % (len(body) // 4), body))
        pos += 8 + size + (size & 1)
    sys.exit("no data in " + path)
