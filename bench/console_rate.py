#!/usr/bin/env python3
"""How near the console UI's download speed is to the real one.

The real launcher with the console UI in batch mode fetches one step of SIZE MiB (200 by
default, random bytes) from nginx on loopback, throttled to RATE (default 20m, nginx's
limit_rate). Every progress line carries the bytes done and the speed shown; the real speed
is bytes over wall time between this line and the first one of the download, timed here.
Prints, for the lines after the first two seconds, the ratio shown / real (median, lowest,
highest), the whole download's bytes over wall time next to the server's limit, and the
first speed the step shows against that whole figure (lines before it say "…": no speed
yet, rather than a wrong one), and the same for the whole update's line. With LIMIT (bytes a
second) the launcher's own speed limit is kept in launcher/speed_limit.cfg and holds the
step instead of nginx: the bytes then come through the web seed's requests as the limit
grants them, and the figures show whether the progress follows them.

The launcher starts a BitTorrent session: the script runs itself inside a network
namespace whose only device is loopback. The figure is a distribution over the lines of
one run, not a time against a reference, so it is not taken in pairs.

    bench/console_rate.py [BUILD_DIR] [SIZE_MIB] [RATE] [LIMIT]     (default build/release)
"""
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "update_road"))
import road_fixture  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

UNITS = {"B": 1, "KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30}
LINE = re.compile(r"^progress: item \d+% \((\d+) / (\d+)\).*?, (\d+(?:\.\d)?) (B|KiB|MiB|GiB)/s")
UPDATE = re.compile(r"; Whole update: .*?, (\d+(?:\.\d)?) (B|KiB|MiB|GiB)/s")
NO_FIGURE = re.compile(r"^progress: item \d+% \((\d+) / (\d+)\).*, \u2026")


def main():
    build = benchlib.build_dir(sys.argv[1] if len(sys.argv) > 1 else None)
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rate = sys.argv[3] if len(sys.argv) > 3 else "20m"
    limit = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    benchlib.ensure_built(build, ["bin/launcher", "bin/libUI.so", "bin/libAZMain.so",
                                  "bin/quarn-publish"])
    benchlib.isolate()
    benchlib.time_limit(900)
    print(benchlib.load_line())
    tools = road_fixture.Tools(build / "bin", build / "bin" / "libUI.so", next(
        (build / "settings").glob("*check_key_public.pem")),
        build / "settings" / "dev_release_key.pem")
    with road_fixture.Workspace(tools) as ws:
        release = ws.publish([{"data/big.bin": os.urandom(size_mib << 20)}])
        ws.serve(release, f"limit_rate {rate};")
        inst = ws.installation([release.url], ui="console")
        if limit:
            inst.write("launcher/speed_limit.cfg", f"{limit} 0\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=str(inst.runtime), QUARN_UI_MODE="batch",
                   QUARN_UI_PROGRESS_MS="250")
        launcher = subprocess.Popen([str(inst.path("launcher/launcher")), "quarn"], cwd=inst.root,
                                    env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                    text=True, errors="replace")
        samples = []  # (time, bytes done, speed shown)
        before_first = 0  # progress lines of the download without a speed
        first_update = None  # the whole update's first speed shown
        for line in launcher.stdout:
            now = time.monotonic()
            if not samples and NO_FIGURE.match(line):
                before_first += 1
            update = UPDATE.search(line)
            if update and first_update is None:
                first_update = float(update[1]) * UNITS[update[2]]
            match = LINE.match(line)
            if match and int(match[2]) > 1:
                samples.append((now, int(match[1]),
                                float(match[3]) * UNITS[match[4]]))
        launcher.wait()
    if len(samples) < 3:
        sys.exit("too few progress lines: the download did not run")
    start, first_done, _ = samples[0]
    ratios = []
    for at, done, shown in samples[1:]:
        if at - start >= 2 and done > first_done:
            ratios.append(shown / ((done - first_done) / (at - start)))
            if os.environ.get("BENCH_TRACE"):
                print(f"{at - start:6.2f} s {done >> 20:4d} MiB shown {shown / (1 << 20):6.2f} MiB/s ratio {ratios[-1]:.3f}")
    end, last_done, _ = samples[-1]
    whole = (last_done - first_done) / (end - start) / (1 << 20)
    held = f", launcher limit {limit} bytes/s" if limit else ""
    print(f"step of {size_mib} MiB, nginx limit_rate {rate}{held}: bytes over wall time "
          f"{whole:.2f} MiB/s")
    print(f"console UI speed / bytes over wall time, {len(ratios)} lines after the first 2 s: "
          f"median {statistics.median(ratios):.3f}, lowest {min(ratios):.3f}, "
          f"highest {max(ratios):.3f}")
    first_shown = samples[0][2] / (1 << 20)
    print(f"first speed shown: {first_shown:.2f} MiB/s, {first_shown / whole:.3f} of the whole "
          f"download's; {before_first} line(s) before it without a speed")
    if first_update is not None:
        update_mib = first_update / (1 << 20)
        print(f"first whole-update speed shown: {update_mib:.2f} MiB/s, "
              f"{update_mib / whole:.3f} of the whole download's")
    else:
        print("the whole update's line showed no speed (no stated plan)")


if __name__ == "__main__":
    main()
