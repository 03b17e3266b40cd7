#!/usr/bin/env python3
"""Turns the window pictures WindowDll tests save (24-bit BMP, QUARN_WINDOW_SHOT*) into the
PNG files the README shows: bmp_to_png.py SHOT.bmp PICTURE.png"""

import struct
import sys
import zlib
from pathlib import Path


def bmp_rows(data):
    """(width, height, rows of RGB bytes, top row first) of an uncompressed 24-bit BMP."""
    if data[:2] != b"BM":
        raise SystemExit("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise SystemExit(f"a {bits}-bit BMP of compression {compression}; 24-bit plain expected")
    stride = (width * 3 + 3) & ~3
    rows = []
    for row in range(abs(height)):
        start = offset + row * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if height > 0:  # stored bottom-up
        rows.reverse()
    return width, abs(height), rows


def write_png(target, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    Path(target).write_bytes(b"\x89PNG\r\n\x1a\n" +
                             chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                             chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    write_png(sys.argv[2], *bmp_rows(Path(sys.argv[1]).read_bytes()))
