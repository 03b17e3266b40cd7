#!/usr/bin/env python3
"""How closely the player's speed limit holds on a step's download.

The real launcher with the console UI in batch mode fetches one step of SIZE MiB (64 by
default, random bytes) from nginx on loopback, unthrottled, with LIMIT bytes per second
(2 MiB/s by default) kept in launcher/speed_limit.cfg. The rate is the step's bytes over
the wall time from its download's start to its end (the status lines, timed here), the
first second's ramp included (the fixed second between the download's end and that status
left out). Prints that rate as a ratio to the limit, next to the same
step fetched with no limit (nginx's own pace on this machine, the reference of the same
run). The default, 40 MiB at 2 MiB/s, takes 20 s.

The launcher starts a BitTorrent session: the script runs itself inside a network
namespace whose only device is loopback.

    bench/speed_limit.py [BUILD_DIR] [SIZE_MIB] [LIMIT]     (default build/release)
"""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "update_road"))
import road_fixture  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib  # noqa: E402

STARTS = "status: Downloading the update"
ENDS = "status: Checking the downloaded update"


def fetch(ws, release, limit):
    """Seconds from the step's download start to its end (the status lines), timed here."""
    inst = ws.installation([release.url], ui="console")
    if limit:
        inst.write("launcher/speed_limit.cfg", f"{limit} 0\n")
    env = dict(os.environ, XDG_RUNTIME_DIR=str(inst.runtime), QUARN_UI_MODE="batch")
    launcher = subprocess.Popen([str(inst.path("launcher/launcher")), "quarn"], cwd=inst.root,
                                env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                text=True, errors="replace")
    began = ended = None
    for line in launcher.stdout:
        if line.startswith(STARTS) and began is None:
            began = time.monotonic()
        elif line.startswith(ENDS) and began is not None and ended is None:
            ended = time.monotonic()
    launcher.wait()
    if began is None or ended is None:
        sys.exit("the step was not downloaded")
    # The status that ends the download comes after the launcher's fixed second of pause.
    return ended - began - 1.0


def main():
    build = benchlib.build_dir(sys.argv[1] if len(sys.argv) > 1 else None)
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 2 << 20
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
        ws.serve(release)
        limited = fetch(ws, release, limit)
        free = fetch(ws, release, 0)
    size = size_mib << 20
    rate = size / limited
    print(f"step of {size_mib} MiB, limit {limit / (1 << 20):.2f} MiB/s: {rate / (1 << 20):.2f} "
          f"MiB/s over {limited:.1f} s, {rate / limit:.3f} of the limit")
    print(f"the same step without a limit: {size / free / (1 << 20):.2f} MiB/s over {free:.1f} s "
          f"({size / free / limit:.1f} times the limit)")


if __name__ == "__main__":
    main()
