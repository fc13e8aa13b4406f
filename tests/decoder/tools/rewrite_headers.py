#!/usr/bin/env python3
"""Gives an MPEG-4 Visual elementary stream the decoder's own subset of headers.

Usage: rewrite_headers.py IN.m4v OUT.m4v

Drops the visual object sequence, visual object, user data and group-of-VOP headers, and
rewrites every VOL header to aspect_ratio_info 1 and vol_control_parameters 0 (leaving out
par_width/par_height and the control fields); every other bit stays as it was, and the VOL gets
fresh stuffing up to its byte boundary.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from mpeg4_units import Bits, units  # noqa: E402

DROPPED = {0xB0, 0xB5, 0xB2, 0xB3}


def rewrite_vol(unit):
    src = Bits(unit)
    out = src.read(32)                 # video_object_layer_start_code
    out += src.read(1) + src.read(8)   # random_accessible_vol, video_object_type_indication
    is_olid = src.read(1)
    out += is_olid
    if is_olid == "1":
        out += src.read(7)             # verid, priority
    aspect = src.read(4)
    if aspect == "1111":
        src.read(16)                   # par_width, par_height
    out += "0001"
    if src.read(1) == "1":             # vol_control_parameters
        src.read(3)                    # chroma_format, low_delay
        if src.read(1) == "1":
            src.read(79)               # vbv parameters
    out += "0"
    rest = src.bits[src.pos:].rstrip("1")
    rest = rest[:-1]                   # the stuffing's leading 0
    out += rest + "0"
    out += "1" * (-len(out) % 8)
    return bytes(int(out[i:i + 8], 2) for i in range(0, len(out), 8))


def main():
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    for code, unit in units(data):
        if code in DROPPED:
            continue
        out += rewrite_vol(unit) if 0x20 <= code <= 0x2F else unit
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
