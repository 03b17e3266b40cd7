#!/usr/bin/env python3
"""CPU time of a launcher idling in its message loop, next to `sleep` for the same time.

The launcher runs with the recording UI library, whose run() waits for a status word
that never comes (the UI also never reports ready, so the logic thread keeps polling).
Run inside the isolated network namespace: the launcher starts its BitTorrent engine.

    bench/launcher_idle.py BUILD_DIR [SECONDS]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile


def child_cpu(command, env=None, cwd=None):
    """Runs `command` and returns (user, system) CPU seconds it used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, env=env, cwd=cwd, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as root:
        install = os.path.join(root, "install")
        os.makedirs(os.path.join(install, "launcher"))
        shutil.copy(os.path.join(build, "bin", "launcher"), os.path.join(install, "launcher"))
        shutil.copy(os.path.join(build, "test-libs", "recording_ui", "libUI.so"),
                    os.path.join(install, "launcher"))
        env = dict(os.environ, XDG_RUNTIME_DIR=root, RECORDING_UI_READY="0",
                   RECORDING_UI_WAIT_STATUS="NEVER", RECORDING_UI_WAIT_MS=str(seconds * 1000))
        launcher = child_cpu(["launcher/launcher", "quarn"], env=env, cwd=install)
        sleep = child_cpu(["sleep", str(seconds)])
    total = sum(launcher)
    print(f"launcher idle {seconds} s: user {launcher[0]:.3f} s, system {launcher[1]:.3f} s, "
          f"total {total:.3f} s ({100 * total / seconds:.3f} % of one core)")
    print(f"sleep {seconds}:         user {sleep[0]:.3f} s, system {sleep[1]:.3f} s, "
          f"total {sum(sleep):.3f} s")
    print(f"launcher idle CPU minus sleep: {total - sum(sleep):.3f} s over {seconds} s")


if __name__ == "__main__":
    main()
