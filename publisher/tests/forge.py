"""Plants for the publisher's fault tests, faults that take more than a line to make.
  forge.py same-crc FILE     other bytes of the same size and the same CRC-32
  forge.py two-files TORRENT the torrent as two files, together the same bytes"""
import sys
import zlib


def same_crc(path):
    # CRC-32 is affine: for buffers of one length, crc(a ^ d) = crc(a) ^ lin(d). One byte
    # is changed, and 32 bits in the middle chosen so that lin() of the whole change is 0.
    data = bytearray(open(path, "rb").read())
    size = len(data)
    zero = zlib.crc32(bytes(size))

    def lin(change):
        return zlib.crc32(bytes(change)) ^ zero

    def unit(at, bit):
        change = bytearray(size)
        change[at] = 1 << bit
        return change

    middle = size // 2
    basis = []  # (vector, which of the 32 bits make it), highest bit first
    for i in range(32):
        vector, combo = lin(unit(middle + i // 8, i % 8)), 1 << i
        for bv, bc in basis:
            if vector ^ bv < vector:
                vector, combo = vector ^ bv, combo ^ bc
        if vector:
            basis.append((vector, combo))
            basis.sort(reverse=True)
    first = bytearray(size)
    first[0] = 0xFF
    target, combo = lin(first), 0
    for bv, bc in basis:
        if target ^ bv < target:
            target, combo = target ^ bv, combo ^ bc
    assert target == 0, "no solution"
    before = zlib.crc32(bytes(data))
    data[0] ^= 0xFF
    for i in range(32):
        if combo >> i & 1:
            data[middle + i // 8] ^= 1 << (i % 8)
    assert zlib.crc32(bytes(data)) == before
    open(path, "wb").write(data)


def decode(text, at=0):
    kind = text[at:at + 1]
    if kind == b"i":
        end = text.index(b"e", at)
        return int(text[at + 1:end]), end + 1
    if kind in (b"l", b"d"):
        at += 1
        items = []
        while text[at:at + 1] != b"e":
            item, at = decode(text, at)
            items.append(item)
        return (items if kind == b"l" else dict(zip(items[::2], items[1::2]))), at + 1
    colon = text.index(b":", at)
    size = int(text[at:colon])
    return text[colon + 1:colon + 1 + size], colon + 1 + size


def encode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(map(encode, value)) + b"e"
    return b"d" + b"".join(encode(k) + encode(value[k]) for k in sorted(value)) + b"e"


def two_files(path):
    torrent, _ = decode(open(path, "rb").read())
    info = torrent[b"info"]
    size = info.pop(b"length")
    info[b"files"] = [{b"length": size - 1, b"path": [b"part1"]},
                      {b"length": 1, b"path": [b"part2"]}]
    open(path, "wb").write(encode(torrent))


{"same-crc": same_crc, "two-files": two_files}[sys.argv[1]](sys.argv[2])
