"""Windows programs of the build run under Wine, for the end-to-end tests of tests/windows.

    tools, rest = Tools.from_arguments()     # --bin DIR (the windows build's bin/), --root DIR
    with Scratch() as folder:                # a folder whose name holds Korean, Thai, Latin-1
        result = run_wine(tools, [folder / "launcher.exe", "quarn"], cwd=folder)

Wine runs with the prefix the test pass made (WINEPREFIX, through scripts/wine-run) and only
inside the loopback-only namespace of the test command: the programs may open sockets.
Windows sees a Linux path /a/b as Z:\\a\\b (`windows_path`). A Windows exit code reaches
Linux as its low 8 bits (`exit_byte`), as Wine hands it to its own process.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

NON_ASCII = "quarn-\uac8c\uc784-\u0e40\u0e01\u0e21-\u00dcber-"


class Tools:
    def __init__(self, bin_dir, root):
        self.bin = Path(bin_dir).resolve()
        self.root = Path(root).resolve()
        self.wine_run = self.root / "scripts" / "wine-run"

    def file(self, name):
        return self.bin / name

    @staticmethod
    def from_arguments(extra=()):
        """Parses --bin, --root and `extra` options off sys.argv; returns (tools, options,
        the rest for unittest)."""
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--bin", required=True)
        parser.add_argument("--root", required=True)
        for name in extra:
            parser.add_argument(name)
        known, rest = parser.parse_known_args(sys.argv[1:])
        return Tools(known.bin, known.root), known, [sys.argv[0]] + rest


def only_loopback():
    """True inside a network namespace whose only device is loopback."""
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    return all(": lo:" in line for line in links.splitlines() if line.strip())


def main(argv):
    """Runs the script's tests; 77 (skipped) outside a loopback-only namespace, where Wine
    programs that open sockets must not run."""
    import unittest
    if not only_loopback():
        print("not in an isolated network namespace", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=argv)


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def exit_byte(code):
    """What a Windows exit code becomes as the exit status of `wine PROGRAM`."""
    return code & 0xFF


def run_wine(tools, argv, cwd, env=None, timeout=120):
    environment = dict(os.environ)
    environment.update(env or {})
    return subprocess.run([str(tools.wine_run)] + [str(a) for a in argv], cwd=str(cwd),
                          env=environment, capture_output=True, timeout=timeout)


class Scratch:
    """A scratch folder with a non-ASCII name; kept when QUARN_KEEP_WORK=1."""

    def __enter__(self):
        # QUARN_ROAD_LETTERS names a folder of other letters to work in (one script only).
        letters = os.environ.get("QUARN_ROAD_LETTERS")
        self.made = Path(tempfile.mkdtemp(prefix="quarn-" if letters else NON_ASCII))
        self.path = self.made / letters if letters else self.made
        self.path.mkdir(exist_ok=True)
        return self.path

    def __exit__(self, *exc):
        if os.environ.get("QUARN_KEEP_WORK") == "1":
            print(f"kept {self.path}", file=sys.stderr)
        else:
            shutil.rmtree(self.made, ignore_errors=True)
        return False
