#!/usr/bin/env python3
"""Peak memory (maximum resident set size, from /usr/bin/time -v) of reading hostile and
large lists from the server, next to `cat` of the same file as the reference:

  - a packed file list of 4 MB that unpacks to 4 GB (a DEFLATE bomb);
  - a file list of 1,000,000 entries, none of them installed (log lines counted too);
  - a step list of updateindex 100,000 whose sections carry 1 KB values, up to 63 MB;
  - a step list with one value of 60 MB;
  - a step list of 1 KB values and one of 3,000,000 tiny keys, both within 16 MB.

    bench/list_memory.py [BUILD_DIR] [CASE...]     (default build/release)

Peak memory does not depend on the load, so each case runs once; the wall time printed
beside it is only a hint.

Needs about 200 MB in the temporary directory. Touches no network.
"""
import os
import re
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

MASK = bytes.fromhex("51554152")


def pack(chunks):
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = bytearray()
    for chunk in chunks:
        out += deflate.compress(chunk)
    out += deflate.flush()
    for i in range(min(4, len(out))):
        out[i] ^= MASK[i]
    return bytes(out)


def entry(name, crc=0, size=1):
    raw = name.encode()
    return len(raw).to_bytes(2, "little") + raw + crc.to_bytes(4, "little") + \
        size.to_bytes(4, "little") + bytes(8)


def bomb(path):
    with open(path, "wb") as out:
        out.write(pack(bytes(1 << 20) for _ in range(4096)))


def million(path):
    def chunks():
        for block in range(1000):
            yield b"".join(entry(f"data/d{block:03d}/f{i:06d}.dat") for i in range(1000))
        yield bytes(2)
    with open(path, "wb") as out:
        out.write(pack(chunks()))


def steps_of(value_size, file_size):
    """A step list whose torrent addresses are value_size bytes long, file_size bytes in all."""
    def write(path):
        value = "x" * value_size
        with open(path, "w") as out:
            out.write("[updateinfo]\nupdateindex=100000\n")
            step = 1
            while out.tell() < file_size:
                out.write(f"[{step}]\nversion={step}\ntorrenturl=/{value}\n")
                step += 1
    return write


def tiny_lines(path):
    with open(path, "w") as out:
        out.write("[updateinfo]\nupdateindex=1\n[1]\n")
        key = 0
        while out.tell() < 16_000_000:
            out.write("".join(f"{key + i:x}=\n" for i in range(1000)))
            key += 1000


def one_value(path):
    with open(path, "w") as out:
        out.write("[updateinfo]\nupdateindex=1\n[1]\nversion=1\ntorrenturl=")
        out.write("x" * (60 << 20))
        out.write("\n")


CASES = {
    "bomb": (bomb, "check"),
    "million": (million, "check"),
    "steps_1k": (steps_of(1024, 63_000_000), "urlinfo"),
    "one_value": (one_value, "urlinfo"),
    "steps_within_bound": (steps_of(1000, 16_000_000), "urlinfo"),
    "tiny_lines": (tiny_lines, "urlinfo"),
}


def measured(command, output=subprocess.PIPE):
    run = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=output,
                         stderr=subprocess.PIPE, text=True)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", run.stderr).group(1)
    return rss, wall, (run.stdout or "").split("\n")


def main():
    arguments = sys.argv[1:]
    build = benchlib.build_dir(arguments.pop(0) if arguments and arguments[0] not in CASES
                               else None)
    benchlib.ensure_built(build, ["bin/list_memory_bench"])
    benchlib.time_limit(1200)
    print(benchlib.load_line())
    program = os.path.join(build, "bin", "list_memory_bench")
    chosen = arguments or list(CASES)
    with tempfile.TemporaryDirectory() as work:
        for name in chosen:
            make, mode = CASES[name]
            path = os.path.join(work, name)
            make(path)
            size = os.path.getsize(path)
            ours, wall, out = measured([program, mode, path])
            ref, _, _ = measured(["cat", path], subprocess.DEVNULL)
            summary = " ".join(line for line in out if line)
            print(f"{name}: file {size / 1e6:.1f} MB, peak RSS {ours / 1024:.1f} MiB "
                  f"(cat {ref / 1024:.1f} MiB), {wall} s; {summary}")
            os.remove(path)


if __name__ == "__main__":
    main()
