#!/usr/bin/env python3
"""Wraps a 256-pixel PNG into a Windows .ico (one PNG-compressed image, as Windows Vista and
later read it): make_ico.py ICON.png OUT.ico"""
import struct
import sys

png = open(sys.argv[1], "rb").read()
if png[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("make_ico.py: %s is not a PNG file" % sys.argv[1])
width, height = struct.unpack(">II", png[16:24])
if width > 256 or height > 256:
    sys.exit("make_ico.py: an icon image is at most 256 pixels wide")
# Header (reserved, type 1 = icon, one image), then the image's entry: width and height (0 means
# 256), no palette, reserved, one plane, 32 bits per pixel, the PNG's size and offset.
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
open(sys.argv[2], "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + png)
