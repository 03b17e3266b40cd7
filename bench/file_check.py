#!/usr/bin/env python3
"""The file check over a large installation, next to reading the same files with one
`cat` and to `cksum -a crc`, all with the page cache warm; and the CRC kernel next to
zlib's crc32 and the byte-wise table loop.

    bench/file_check.py BUILD_DIR [FILES] [TOTAL_GB]     (default 20000 files, 4 GB)

Needs about TOTAL_GB of free space in the temporary directory and as much free memory
for the page cache. Touches no network.
"""
import os
import random
import subprocess
import sys
import tempfile
import time

MASK = "51554152"


def make_tree(root, files, total):
    """Files of varied size (1 KiB to about three times the mean) from a random pool."""
    pool = os.urandom(64 << 20)
    mean = total // files
    rng = random.Random(1)
    written = 0
    for i in range(files):
        size = rng.randint(1024, 3 * mean - 1024) if i < files - 1 else max(total - written, 0)
        size = min(size, max(total - written, 0))
        folder = os.path.join(root, "data", f"d{i % 200:03d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i:05d}.dat"), "wb") as out:
            left, at = size, (i * 7919) % len(pool)
            while left:
                piece = min(left, len(pool) - at)
                out.write(pool[at:at + piece])
                left -= piece
                at = 0
        written += size
    return written


def all_files(root):
    names = []
    for folder, _, entries in os.walk(root):
        names += [os.path.join(folder, e) for e in entries]
    return sorted(names)


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)
    return time.perf_counter() - start, result.stdout


def xargs(command, names, cwd):
    data = "\0".join(names).encode()
    start = time.perf_counter()
    subprocess.run(["xargs", "-0", "-s", "2000000"] + command, input=data, check=True,
                   stdout=subprocess.DEVNULL, cwd=cwd)
    return time.perf_counter() - start


def main():
    build = os.path.abspath(sys.argv[1])
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    total = int(float(sys.argv[3]) * 1e9) if len(sys.argv) > 3 else int(4e9)
    bench = os.path.join(build, "bin", "file_check_bench")
    maker = os.path.join(build, "bin", "make_file_list")

    _, out = timed([bench, "kernel", "256"])
    kernel = dict(line.split() for line in out.split("\n") if line)

    with tempfile.TemporaryDirectory() as root:
        install = os.path.join(root, "install")
        os.makedirs(os.path.join(install, "launcher"))
        size = make_tree(install, files, total)
        listed = os.path.join(root, "FileInfo.dat")
        subprocess.run([maker, os.path.join(install), listed, MASK], check=True,
                       stdout=subprocess.DEVNULL)
        names = [os.path.relpath(n, install) for n in all_files(install)]

        xargs(["cat"], names, install)  # warm the page cache
        cat = min(xargs(["cat"], names, install) for _ in range(3))
        cksum = min(xargs(["cksum", "-a", "crc"], names, install) for _ in range(2))
        runs = {}
        for workers in (1, 0):
            best = None
            for _ in range(3):
                _, out = timed([bench, "check", install, listed, str(workers)])
                result = dict(line.split() for line in out.split("\n") if line)
                assert result["bad"] == "0" and int(result["examined"]) == len(names), result
                best = min(best or 1e9, float(result["seconds"]))
            runs[workers] = best

    gb = size / 1e9
    read_rate = gb / cat
    print(f"{len(names)} files, {gb:.2f} GB, page cache warm")
    print(f"{'':34}{'GB/s':>8}{'x cat':>8}")
    rows = [("cat (one reader)", gb / cat), ("cksum -a crc", gb / cksum),
            ("file check, 1 worker", gb / runs[1]), ("file check, default workers", gb / runs[0])]
    for name, rate in rows:
        print(f"{name:34}{rate:8.2f}{rate / read_rate:8.2f}")
    print("CRC kernel alone (256 MiB in memory):")
    for name, key in (("launcher kernel", "kernel"), ("zlib crc32", "zlib"),
                      ("byte-wise table loop", "table")):
        rate = float(kernel[key])
        print(f"{name:34}{rate:8.2f}{rate / read_rate:8.2f}")


if __name__ == "__main__":
    main()
