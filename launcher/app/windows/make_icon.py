#!/usr/bin/env python3
"""Writes the launcher's application icon: one .ico with five images (16, 24, 32, 48 and
256 pixels), each drawn here from the same shapes, so the tree holds no binary picture.

    make_icon.py OUT.ico

The mark: a round badge with an arrow pointing down into a tray, the launcher's job of
bringing the game's data down. Images up to 48 pixels are 32-bit bitmaps with their mask,
the 256-pixel one a PNG, as Windows reads them."""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
BADGE = (0x2E, 0x6B, 0xC6)  # RGB
MARK = (0xFF, 0xFF, 0xFF)


def coverage(size, x, y):
    """(badge, mark) coverage of pixel (x, y), each 0..1, with 4x4 samples per pixel."""
    badge = mark = 0
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size * 2 - 1  # -1..1, left to right
            v = (y + (sy + 0.5) / 4) / size * 2 - 1  # -1..1, top to bottom
            if u * u + v * v > 0.94 * 0.94:
                continue
            badge += 1
            shaft = abs(u) < 0.13 and -0.62 < v < 0.05
            head = v >= 0.05 and v < 0.42 and abs(u) < (0.42 - v) * 1.1
            tray = 0.52 < v < 0.66 and abs(u) < 0.52
            if shaft or head or tray:
                mark += 1
    return badge / 16, mark / 16


def pixels(size):
    """Rows top to bottom of (r, g, b, a)."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            badge, mark = coverage(size, x, y)
            if badge == 0:
                row.append((0, 0, 0, 0))
                continue
            share = mark / badge
            colour = tuple(round(b + (m - b) * share) for b, m in zip(BADGE, MARK))
            row.append((*colour, round(255 * badge)))
        rows.append(row)
    return rows


def bitmap(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def png(size):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [png(s) if s >= 256 else bitmap(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as ico:
        ico.write(out + b"".join(images))


if __name__ == "__main__":
    main()
