#!/usr/bin/env python3
"""The file manifest of a large game: its packed and unpacked size for FILES files
(default 200,000) with names laid out as a game's are, and the time to read it through
the launcher's reader (config::manifest::Reader: inflate, SHA-256 of the packed bytes,
every line parsed and checked, entries counted), in interleaved pairs with
`gzip -dc FILE | wc -l` over the same bytes as the reference.

    bench/file_manifest.py [BUILD_DIR] [FILES] [PAIRS]     (default build/release, 200000, 11)

Needs about 30 MB in the temporary directory. Touches no network.
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

TARGETS = ["bin/file_manifest_bench"]


def main():
    build = benchlib.build_dir(sys.argv[1] if len(sys.argv) > 1 else None)
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    benchlib.ensure_built(build, TARGETS)
    benchlib.time_limit(600)
    print(benchlib.load_line())
    bench = build / "bin/file_manifest_bench"
    with tempfile.TemporaryDirectory(prefix="file-manifest-bench-") as work:
        packed = Path(work) / "FileManifest.gz"
        made = benchlib.subprocess.run([str(bench), "make", str(files), str(packed)],
                                       check=True, capture_output=True, text=True).stdout
        print("  " + made.strip())
        lines = int(benchlib.subprocess.run(["sh", "-c", f"gzip -dc '{packed}' | wc -l"],
                                            check=True, capture_output=True, text=True).stdout)
        if lines != files + 3:
            sys.exit(f"gzip reads {lines} lines, expected {files + 3}")

        def ours():
            return benchlib.run([bench, "parse", packed], stdout=benchlib.subprocess.DEVNULL)

        def reference():
            return benchlib.run(["sh", "-c", f"gzip -dc '{packed}' | wc -l"],
                                stdout=benchlib.subprocess.DEVNULL)

        ours_samples, reference_samples = benchlib.pairs(pairs, ours, reference)
        in_process = benchlib.subprocess.run([str(bench), "parse", str(packed)], check=True,
                                             capture_output=True, text=True).stdout.strip()
    print("  in process: " + in_process)
    benchlib.report(f"reading the file manifest of {files:,} files", "config::manifest::Reader",
                    ours_samples, "gzip -dc | wc -l", reference_samples)


if __name__ == "__main__":
    main()
