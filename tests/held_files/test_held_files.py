"""Files that other programs hold while the launcher works (Windows, under Wine, whose
server enforces share modes as Windows does): a running game's DLL that a step replaces,
and a virus scanner that holds each file just written for a moment.

Takes two options more than road_fixture's: --holder and --scanner, the helper programs
(file_holder.exe, file_scanner.exe) of this folder.
"""

import argparse
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import ReleaseCase, host_path  # noqa: E402

HELPERS = {}  # "holder", "scanner": the helper programs, set by main()
HOLD_BOUND_S = 5  # the launcher's wait for a held file (platform/held_file.h)
SCAN_HOLD_MS = 300  # how long the scanner holds each file, as antivirus programs do

DLL = "Bin/x64/game.dll"
V1 = {DLL: b"game dll 1\n" * 50, "data/a.dat": b"a 1\n" * 100, "data/b.dat": b"b 1\n"}
V2 = dict(V1, **{DLL: b"game dll 2\n" * 60, "data/b.dat": b"b 2\n" * 40,
                 "data/sub/c.dat": b"c 2\n" * 30})
V3 = dict(V2, **{"data/a.dat": b"a 3\n" * 90, "data/d.dat": b"d 3\n"})

COMPLETE = "UPDATE_COMPLETE."
CHECK_THEN_WAIT = {"RECORDING_UI_ACTIONS": "check,wait"}


class Helper:
    """A helper program under Wine that works until its standard input is closed; its
    first line says it is ready."""

    def __init__(self, tools, program, *arguments):
        self.popen = subprocess.Popen([str(tools.wine_run), str(program), *arguments],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.first = self.popen.stdout.readline().strip()

    def stop(self):
        """Lets go; returns what it printed after its first line (once stopped, again)."""
        if not self.popen.stdin.closed:
            self.popen.stdin.close()
            try:
                self.popen.wait(30)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
            self.rest = self.popen.stdout.read().strip()
            self.popen.stdout.close()
        return self.rest


def windows_path(inst, relative):
    """A file of the installation as the archive library names it: the installation folder
    as the system writes it, then the entry's path with the system's separators."""
    return host_path(inst.tools, inst.root) + "\\" + relative.replace("/", "\\")


class HeldCase(ReleaseCase):
    def setUp(self):
        if not self.tools.windows:
            self.skipTest("files are held against a rename or removal on Windows only")
        self.helpers = []
        self.addCleanup(lambda: [helper.stop() for helper in self.helpers])

    def helper(self, name, *arguments, ready):
        helper = Helper(self.tools, HELPERS[name], *arguments)
        self.helpers.append(helper)
        if helper.first != ready:
            self.fail(f"{HELPERS[name].name} not ready: {helper.first} {helper.stop()}")
        return helper

    def assertNothingLost(self, inst, old, new):
        """Every game file holds its old or its new content, nothing else is there."""
        for path, content in inst.game_files().items():
            self.assertIn(content, (old.get(path), new.get(path)), path)


class HeldGameFile(HeldCase):
    """A step replaces the game's DLL while the game (a program sharing nothing) runs."""

    versions = [V1, V2]

    def test_a_game_closed_within_the_wait_lets_the_step_complete(self):
        inst = self.install(version=1, files=V1)
        game = self.helper("holder", host_path(self.tools, inst.path(DLL)), ready="held")
        launcher = inst.start()
        self.assertTrue(launcher.wait_for(lambda lines: "writeLog extract start" in lines),
                        "\n".join(launcher.lines()))
        time.sleep(HOLD_BOUND_S * 0.3)  # well inside the wait
        # The extraction is waiting for the DLL, not done without it.
        self.assertNotIn("writeLog extract complete", launcher.lines())
        self.assertIsNone(launcher.popen.poll())
        game.stop()
        run = launcher.finish()
        self.assertEqual(run.statuses()[-1], COMPLETE, run)
        self.assertEqual(inst.game_files(), V2)
        self.assertEqual(inst.version(), 2)

    def test_a_game_left_running_fails_the_step_saying_what_to_do_and_loses_nothing(self):
        inst = self.install(version=1, files=V1)
        game = self.helper("holder", host_path(self.tools, inst.path(DLL)), ready="held")
        run = inst.run()
        game.stop()
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertTrue(run.logged(f"archive entry not extracted : {DLL} : close the game or "
                                   f"the program using {windows_path(inst, DLL)}"), run)
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.path(DLL).read_bytes(), V1[DLL])
        self.assertNothingLost(inst, V1, V2)
        # With the game closed, the next run applies the step.
        run = inst.run()
        self.assertEqual(run.statuses()[-1], COMPLETE, run)
        self.assertEqual(inst.game_files(), V2)
        self.assertEqual(inst.version(), 2)


    def test_a_download_held_by_another_program_fails_naming_it(self):
        inst = self.install(version=1, files=V1)
        archive = "launcher/update/step_0002.zip"
        inst.write(archive, b"what a run cut short left\n")
        holder = self.helper("holder", host_path(self.tools, inst.path(archive)), ready="held")
        run = inst.run()
        holder.stop()
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertTrue(run.logged("close the game or the program using "
                                   + inst.named(archive)), run)
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.game_files(), V1)


class ScannedInstallation(HeldCase):
    """A scanner holds each file written in the installation for 300 ms: the lists, the
    torrent, the archive, the extracted files, the version record, the check's list and
    its repairs. Every run completes."""

    versions = [V1, V2, V3]

    def check_runs_complete(self, share):
        inst = self.install(version=1, files=V1)
        scanner = self.helper("scanner", host_path(self.tools, inst.root), str(SCAN_HOLD_MS),
                              share, ready="watching")
        # The update from 1 to 3, then the file check.
        run = inst.run(env=CHECK_THEN_WAIT)
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "ARRANGEMENT.",
                                          "EXTRACTING", "DOWNLOADING.", "ARRANGEMENT.",
                                          "EXTRACTING", COMPLETE, "FILE_CHECK_START.", COMPLETE],
                         run)
        self.assertIn("total count : 0", run.log_lines(), run)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.version(), 3)
        # Damaged files, found and repaired by the check.
        inst.write("data/a.dat", b"damaged")
        (inst.path("data/sub/c.dat")).unlink()
        run = inst.run(env=CHECK_THEN_WAIT)
        self.assertEqual(run.statuses()[-2:], ["FILE_CHECK_START.", COMPLETE], run)
        logs = run.log_lines()
        self.assertIn("file update : data/a.dat", logs, run)
        self.assertIn("file update : data/sub/c.dat", logs, run)
        self.assertIn("total count : 2", logs, run)
        self.assertEqual(inst.game_files(), V3)
        held = scanner.stop()
        # The scanner really stood in the way: it held what the launcher wrote.
        self.assertRegex(held, r"^held \d+$")
        self.assertGreaterEqual(int(held.split()[1]), 10, held)

    def test_a_scanner_sharing_nothing(self):
        self.check_runs_complete("none")

    def test_a_scanner_sharing_reading(self):
        self.check_runs_complete("read")


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--scanner", required=True)
    known, rest = parser.parse_known_args(sys.argv[1:])
    HELPERS.update(holder=Path(known.holder).resolve(), scanner=Path(known.scanner).resolve())
    sys.argv = [sys.argv[0]] + rest
    road_fixture.main()


if __name__ == "__main__":
    main()
