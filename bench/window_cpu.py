#!/usr/bin/env python3
"""CPU of the window UI: an idle window, and a download reported every 50 ms (the torrent
engine's polling rate), next to the console UI's screen (in tmux) fed the same way in the
same run. Goals: idle under 1 % of a core, download under 5 %.

    bench/window_cpu.py [--build build/release] [--seconds 10] [--rounds 3]

The window runs on an Xvfb display of its own with GTK's software renderer (Xvfb has no
GPU; a desktop with one draws more cheaply) and without the accessibility bus.
Prints the median and minimum of each figure and the machine's load average.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run_window(bench, seconds):
    command = [str(ROOT / "ui/gtk/tests/with_display.sh"), str(bench), str(seconds)]
    env = dict(os.environ, QUARN_UI_FACE="window")
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(f"{work}/launcher")  # for launcher/ui.log
        out = subprocess.run(command, env=env, cwd=work, capture_output=True, text=True,
                             timeout=seconds * 4 + 60)
    return parse(out.stdout, out.stderr)


def run_console(bench, seconds):
    """The console's full screen, in a tmux pane of its own."""
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(f"{work}/launcher")
        sock, result = f"{work}/tmux.sock", f"{work}/result"
        inner = (f"cd {shlex.quote(work)} && env -u NO_COLOR QUARN_UI_FACE=console "
                 f"{shlex.quote(str(bench))} {seconds} {shlex.quote(result)}")
        subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", "120",
                        "-y", "40", inner], check=True)
        deadline = time.monotonic() + seconds * 4 + 60
        while time.monotonic() < deadline and not (Path(result).exists() and
                                                   Path(result).read_text().strip()):
            time.sleep(0.5)
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)
        return parse(Path(result).read_text() if Path(result).exists() else "", "")


def parse(stdout, stderr):
    for line in stdout.splitlines()[::-1]:
        if line.startswith("idle "):
            words = line.split()
            return float(words[1]), float(words[7])
    raise SystemExit(f"no figures: {stdout!r} {stderr[-2000:]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build/release"))
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    bench = Path(args.build).resolve() / "bin/window_cpu_bench"
    figures = {"window": [], "console": []}
    for _ in range(args.rounds):  # interleaved, so a change of load hits both alike
        figures["window"].append(run_window(bench, args.seconds))
        figures["console"].append(run_console(bench, args.seconds))
    print(f"load average before the last round: {os.getloadavg()[0]:.1f} "
          f"on {os.cpu_count()} cores; {args.rounds} rounds of {args.seconds} s a phase")
    for name, rows in figures.items():
        idle = [r[0] for r in rows]
        download = [r[1] for r in rows]
        print(f"{name:8s} idle median {statistics.median(idle):5.2f} % (min {min(idle):5.2f}), "
              f"download median {statistics.median(download):5.2f} % (min {min(download):5.2f})"
              " of a core")


if __name__ == "__main__":
    main()
