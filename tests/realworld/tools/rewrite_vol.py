#!/usr/bin/env python3
"""Rewrites the headers of an MPEG-4 Visual elementary stream the way other encoders write them.

Usage: rewrite_vol.py IN.m4v OUT.m4v OPTION...

  olid            is_object_layer_identifier 1 (verid kept, priority 5)
  vbv             vol_control_parameters 1: chroma_format 1, low_delay 1, vbv_parameters 1 with
                  every VBV field and its marker
  user-data       one more user data header in front of the VO and one right before every VOP
  no-gov          no group-of-VOP headers
  resync-disable  resync_marker_disable 1 (for streams without video packets)
  gmc             a version 2 VOL with sprite_enable 2 (global motion compensation, no warping
                  points), and every P-VOP turned into an S-VOP (for a version 1 stream)

Every other bit stays as it was; a rewritten VOL gets fresh stuffing up to its byte boundary.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from mpeg4_units import Bits, units  # noqa: E402

USER_DATA = b"\x00\x00\x01\xb2CorvimoTest"


def rewrite_vol(unit, options):
    src = Bits(unit)
    out = src.read(32 + 1 + 8)         # start code, random_accessible_vol, type indication
    if src.read(1) == "1":
        verid, priority = src.read(4), src.read(3)
    else:
        verid, priority = None, None
    gmc = "gmc" in options
    v1 = verid in (None, "0001")            # the source's syntax version
    if gmc and not v1:
        raise SystemExit("gmc is made from version 1 streams")
    if "olid" in options:
        verid, priority = verid or "0001", "101"
    if gmc:
        verid, priority = "0010", priority or "001"
    out += "0" if verid is None else "1" + verid + priority
    aspect = src.read(4)
    out += aspect
    if aspect == "1111":
        out += src.read(16)            # par_width, par_height
    control = src.read(1)
    if control == "1":
        control += src.read(4)            # chroma_format, low_delay, vbv_parameters
        if control[-1] == "1":
            control += src.read(79)
    if "vbv" in options:
        # chroma_format 1, low_delay 1, then bit rate 0x12345 (first half 15, latter 15 bits),
        # buffer size 0x2A (15 + 3 bits) and occupancy 0x321 (11 + 15 bits), markers 1
        control = "1" + "01" + "1" + "1"
        control += format(0x12345 >> 15, "015b") + "1" + format(0x12345 & 0x7FFF, "015b") + "1"
        control += format(0x2A >> 3, "015b") + "1" + format(0x2A & 7, "03b")
        control += format(0x321 >> 15, "011b") + "1" + format(0x321 & 0x7FFF, "015b") + "1"
    out += control
    # shape, marker, resolution, marker
    shape = src.read(2)
    out += shape + src.read(1)
    resolution = src.num(16)
    out += format(resolution, "016b") + src.read(1)
    fixed = src.read(1)
    out += fixed
    if fixed == "1":
        out += src.read(max(1, math.ceil(math.log2(resolution))))
    out += src.read(1 + 13 + 1 + 13 + 1)   # marker, width, marker, height, marker
    out += src.read(2)                      # interlaced, obmc_disable
    sprite = src.read(1 if v1 else 2)
    if gmc:
        sprite = "10" + "000000" + "00" + "0"   # GMC; warping points, accuracy, brightness
    out += sprite
    if not gmc and int(sprite, 2) == 2:
        out += src.read(6 + 2 + 1)          # GMC warping points, accuracy, brightness change
    elif not gmc and int(sprite, 2) == 1:
        raise SystemExit("static sprites are not rewritten")
    not_8_bit = src.read(1)
    out += not_8_bit + (src.read(8) if not_8_bit == "1" else "")
    quant_type = src.read(1)
    out += quant_type
    if quant_type == "1":
        for _ in range(2):
            load = src.read(1)
            out += load
            if load == "1":
                for _ in range(64):
                    v = src.read(8)
                    out += v
                    if v == "00000000":
                        break
    if not v1:
        out += src.read(1)                  # quarter_sample
    elif gmc:
        out += "0"
    complexity = src.read(1)
    if complexity != "1":
        raise SystemExit("complexity estimation is not rewritten")
    out += complexity
    resync = src.read(1)
    out += "1" if "resync-disable" in options else resync
    rest = src.bits[src.pos:].rstrip("1")[:-1]   # the rest, without its stuffing
    if gmc:
        # data_partitioned (0 here), then newpred_enable and reduced_resolution_vop_enable
        rest = rest[0] + "00" + rest[1:]
    out += rest + "0"
    out += "1" * (-len(out) % 8)
    return bytes(int(out[i:i + 8], 2) for i in range(0, len(out), 8))


def main():
    data = open(sys.argv[1], "rb").read()
    options = set(sys.argv[3:])
    out = bytearray()
    for code, unit in units(data):
        if code == 0xB3 and "no-gov" in options:
            continue
        if "user-data" in options and (code == 0x00 or code == 0xB6):
            out += USER_DATA
        if code == 0xB6 and "gmc" in options and unit[4] >> 6 == 1:
            unit = unit[:4] + bytes([unit[4] | 0xC0]) + unit[5:]   # vop_coding_type 3
        out += rewrite_vol(unit, options) if 0x20 <= code <= 0x2F else unit
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
