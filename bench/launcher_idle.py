#!/usr/bin/env python3
"""CPU time of a launcher idling in its message loop, next to `sleep` for the same time,
in interleaved pairs.

The launcher runs with the recording UI library, whose run() waits for a status word
that never comes (the UI also never reports ready, so the logic thread keeps polling).
The launcher starts its BitTorrent engine: the script runs itself inside a network
namespace whose only device is loopback.

    bench/launcher_idle.py [BUILD_DIR] [SECONDS] [PAIRS]     (default 10 s, 5 pairs)
"""
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

TARGETS = ["bin/launcher", "test-libs/recording_ui/libUI.so"]


def main():
    build = benchlib.build_dir(sys.argv[1] if len(sys.argv) > 1 else None)
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else benchlib.MIN_PAIRS
    benchlib.ensure_built(build, TARGETS)
    benchlib.isolate()
    benchlib.time_limit(60 + 3 * seconds * max(pairs, benchlib.MIN_PAIRS))
    print(benchlib.load_line())
    with tempfile.TemporaryDirectory() as root:
        install = os.path.join(root, "install")
        os.makedirs(os.path.join(install, "launcher"))
        shutil.copy(build / "bin/launcher", os.path.join(install, "launcher"))
        shutil.copy(build / "test-libs/recording_ui/libUI.so", os.path.join(install, "launcher"))
        env = dict(os.environ, XDG_RUNTIME_DIR=root, RECORDING_UI_READY="0",
                   RECORDING_UI_WAIT_STATUS="NEVER", RECORDING_UI_WAIT_MS=str(seconds * 1000))
        ours, theirs = benchlib.pairs(
            pairs,
            lambda: benchlib.run(["launcher/launcher", "quarn"], limit_s=seconds + 60, env=env,
                                 cwd=install),
            lambda: benchlib.run(["sleep", str(seconds)]))
    print(f"== idle for {seconds} s ({len(ours)} interleaved pairs), CPU seconds")
    for name, samples in (("launcher idle", ours), (f"sleep {seconds}", theirs)):
        cpu = [s.cpu for s in samples]
        print(f"  {name:16} median {statistics.median(cpu):.3f} s  min {min(cpu):.3f} s  "
              f"({100 * statistics.median(cpu) / seconds:.3f} % of one core)  "
              f"peak {max(s.peak_mib for s in samples):.1f} MiB")
    extra = statistics.median(s.cpu for s in ours) - statistics.median(s.cpu for s in theirs)
    print(f"  launcher idle CPU minus sleep: median {extra:.3f} s over {seconds} s")


if __name__ == "__main__":
    main()
