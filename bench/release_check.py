#!/usr/bin/env python3
"""What checking the release statement adds to a launcher run with nothing to update.

A release of STEPS small steps (default 20) is published signed and served by nginx on
loopback; two installations stand at its latest version, one with the launcher as built
(statement fetched and checked), one with the launcher built without signatures (the
reference). Both run to "UPDATE_COMPLETE." with the recording UI in interleaved pairs; the
difference of the median wall times is the cost of the statement (its download and its
check). The in-process check alone is timed by release_check_bench for 20 and 1000 steps.

The launcher starts its BitTorrent engine: the script runs itself inside a network
namespace whose only device is loopback.

    bench/release_check.py [BUILD_DIR] [STEPS] [PAIRS]     (default 20 steps, 15 pairs)
"""
import os
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "update_road"))
import road_fixture  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

TARGETS = ["bin/launcher", "bin/libAZMain.so", "bin/quarn-publish", "bin/launcher_legacy_lists",
           "bin/release_check_bench", "test-libs/recording_ui/libUI.so"]


def main():
    build = benchlib.build_dir(sys.argv[1] if len(sys.argv) > 1 else None)
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    benchlib.ensure_built(build, TARGETS)
    benchlib.isolate()
    benchlib.time_limit(900)
    print(benchlib.load_line())
    print("in process (release_check_bench, median of 200 rounds):")
    print(subprocess.run([str(build / "bin/release_check_bench"), "20", "1000"], check=True,
                         capture_output=True, text=True).stdout.rstrip().replace("\n", "\n  ")
          .join(["  ", ""]))
    tools = road_fixture.Tools(build / "bin", build / "test-libs/recording_ui/libUI.so",
                               build / "settings/dev_check_key_public.pem",
                               build / "settings/dev_release_key.pem",
                               build / "bin/launcher_legacy_lists")
    versions = [{f"data/step{n}.txt": f"step {n}\n".encode()} for n in range(1, steps + 1)]
    for n in range(1, steps):
        versions[n] = dict(versions[n - 1], **versions[n])
    with road_fixture.Workspace(tools) as ws:
        release = ws.publish(versions)
        server = ws.serve(release)
        signed = ws.installation([server.url], steps, versions[-1])
        legacy = ws.installation([server.url], steps, versions[-1], legacy=True)

        def launch(inst):
            run = inst.run()
            if run.statuses() != ["READY_UPDATE.", "UPDATE_COMPLETE."]:
                raise RuntimeError(f"unexpected run: {run}")

        # A warm-up run of each, so that neither pays for the first page-cache fill.
        launch(signed)
        launch(legacy)
        ours, theirs = benchlib.pairs(
            pairs, lambda: timed(lambda: launch(signed)), lambda: timed(lambda: launch(legacy)))
    benchlib.report(f"launcher run, nothing to update ({steps} steps listed)",
                    "signature required", ours, "built without signatures", theirs)
    added = statistics.median(s.wall for s in ours) - statistics.median(s.wall for s in theirs)
    print(f"  added by the statement: median {added * 1000:.2f} ms a run")


def timed(work):
    start = benchlib.time.perf_counter()
    work()
    return benchlib.Sample(benchlib.time.perf_counter() - start, 0.0, 0.0)


if __name__ == "__main__":
    main()
