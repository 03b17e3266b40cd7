#!/usr/bin/env python3
"""The whole file check (list unpacked and read, every file opened, read and its CRC
compared) next to `cksum` over the same files, page cache warm: with 4 workers against
`xargs -P4 cksum`, and with one worker against one `cksum` process. Then the CRC kernel
alone next to zlib's crc32 and the byte-wise table loop.

    bench/file_check.py [BUILD_DIR] [--files N] [--kib K] [--pairs P] [--large]
        default: build/release, 200000 files of 16 KiB, 5 pairs; --large: 20 of 200 MiB

Many small files measure what each file costs (open, size, read, report); few large
ones (`--large`, or `--files 2000 --kib 2048`) the read and CRC rate. Needs N x K KiB of free space in
the temporary directory and as much free memory for the page cache. Touches no network.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

MASK = "51554152"
TIME_LIMIT_S = 1800


def make_tree(install, files, size):
    """`files` files of `size` bytes in 200 folders, each a different slice of a random pool."""
    pool = os.urandom(max(64 << 20, 2 * size))
    names = []
    for i in range(files):
        relative = f"data/d{i % 200:03d}/f{i:06d}.dat"
        path = install / relative
        if i < 200:
            path.parent.mkdir(parents=True, exist_ok=True)
        at = (i * 7919) % (len(pool) - size + 1)
        path.write_bytes(pool[at:at + size])
        names.append(relative)
    return names


def cksum_command(names_file, workers, files):
    # Every cksum process gets an equal share, as the check's workers do.
    share = math.ceil(files / workers)
    return ["xargs", "-0", "-a", str(names_file), "-P", str(workers), "-n", str(share),
            "cksum"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--files", type=int, default=200000)
    parser.add_argument("--kib", type=int, default=16)
    parser.add_argument("--pairs", type=int, default=benchlib.MIN_PAIRS)
    parser.add_argument("--large", action="store_true",
                        help="20 files of 200 MiB: the read and CRC rate of large game packs")
    options = parser.parse_args()
    if options.large:
        options.files, options.kib = 20, 200 << 10
    benchlib.time_limit(TIME_LIMIT_S)
    build = benchlib.build_dir(options.build)
    benchlib.ensure_built(build, ["bin/file_check_bench", "bin/make_file_list"])
    bench = str(build / "bin" / "file_check_bench")
    print(benchlib.load_line())

    with tempfile.TemporaryDirectory(prefix="file-check-bench-") as work:
        work = Path(work)
        install = work / "install"
        (install / "launcher").mkdir(parents=True)
        print(f"writing {options.files} files of {options.kib} KiB ...", file=sys.stderr)
        names = make_tree(install, options.files, options.kib << 10)
        listed = work / "FileInfo.dat"
        subprocess.run([str(build / "bin" / "make_file_list"), str(install), str(listed), MASK],
                       check=True, stdout=subprocess.DEVNULL)
        names_file = work / "names"
        names_file.write_bytes(b"\0".join(n.encode() for n in names))
        quiet = dict(cwd=install, stdout=subprocess.DEVNULL)

        def check(workers):
            def measure():
                out = work / "check.out"
                with open(out, "w") as sink:
                    sample = benchlib.run([bench, "check", str(install), str(listed),
                                           str(workers)], stdout=sink)
                result = dict(line.split() for line in out.read_text().splitlines() if line)
                if result["bad"] != "0" or int(result["examined"]) != len(names):
                    sys.exit(f"the check did not pass every file: {result}")
                return sample
            return measure

        def cksum(workers):
            return lambda: benchlib.run(cksum_command(names_file, workers, len(names)), **quiet)

        cksum(4)()  # warms the page cache
        mib = len(names) * options.kib / 1024
        rate = lambda seconds: f"{mib / seconds:.0f} MiB/s"  # noqa: E731
        print(f"{len(names)} files of {options.kib} KiB ({mib:.0f} MiB), page cache warm")
        for workers, reference in ((4, "xargs -P4 cksum"), (1, "cksum (one process)")):
            ours, theirs = benchlib.pairs(options.pairs, check(workers), cksum(workers))
            benchlib.report(f"file check, {workers} worker(s)", f"file check, {workers} worker(s)",
                            ours, reference, theirs, unit=rate)

    kernel = subprocess.run([bench, "kernel", "256"], check=True, capture_output=True, text=True)
    speeds = dict(line.split() for line in kernel.stdout.splitlines() if line)
    print("== CRC kernel alone (256 MiB in memory), GB/s")
    for name, key in (("launcher kernel", "kernel"), ("zlib crc32", "zlib"),
                      ("byte-wise table loop", "table")):
        print(f"  {name:34}{float(speeds[key]):8.2f}")


if __name__ == "__main__":
    main()
