"""The conformance kit's UI library (ui_library.cpp: written from the UI contract alone, its
callbacks boost::function) with the real launcher against a published release: a whole
update, the file check with its repairs and the game start, and the answers by which a UI
refuses a start or an update. What the kit logs names the operation each call reached.

Takes road_fixture's options and --kit-ui FILE, the kit's library (it stands where the
recording UI would). Each TestCase class is one ctest test."""

import argparse
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
from road_fixture import (RUN_LIMIT_S, LauncherProcess, ReleaseCase, Tools,  # noqa: E402
                          host_path, internal_txt, require_isolated_network)

V1 = {"data/a.txt": b"alpha 1\n", "Bin/client.bin": b"client 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": b"gamma " * 5000})

STEP = ["DOWNLOADING.", "ARRANGEMENT.", "EXTRACTING"]
CHECK = ["FILE_CHECK_START.", "UPDATE_COMPLETE."]

# The exit code the launcher returns for a start it refuses (-1), as a process sees it.
REFUSED = 255


def run_kit(inst, expect_exit=0, **answers):
    """Runs the launcher of `inst` with the kit's UI to its end; `answers` are the kit's
    settings without their KIT_UI_ prefix (file_check=1, run=7, ...)."""
    inst.runs += 1
    log = inst.root.parent / f"{inst.root.name}.kit-{inst.runs}.log"
    environment = dict(os.environ, XDG_RUNTIME_DIR=str(inst.runtime),
                       KIT_UI_LOG=host_path(inst.tools, log),
                       KIT_UI_WAIT_MS=str(RUN_LIMIT_S * 1000))
    environment.update({f"KIT_UI_{name.upper()}": str(value) for name, value in answers.items()})
    stderr = log.with_suffix(".stderr")
    with open(stderr, "wb") as errors:
        popen = subprocess.Popen([*inst.program(), "quarn"], cwd=inst.root, env=environment,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=errors)
    return LauncherProcess(inst, popen, log, stderr).finish(expect_exit=expect_exit)


class KitCase(ReleaseCase):
    versions = [V1, V2, V3]

    def assertEndsCleanly(self, run, returns):
        """run() returned its value and the launcher released the object last."""
        self.assertEqual(run.lines[-2:], [f"run returns {returns}", "destroyed"], run)


class KitRoad(KitCase):
    def test_update_from_1_to_3_then_check_and_start(self):
        inst = self.install(version=1, files=V1)
        run = run_kit(inst, expect_exit=7, file_check=1, start_game=1, run=7)
        self.assertEqual(run.statuses(),
                         ["READY_UPDATE."] + STEP * 2 + ["UPDATE_COMPLETE."] + CHECK, run)
        self.assertEqual(inst.version(), 3)
        self.assertEqual(inst.game_files(), V3)
        self.assertIn("kit: file check ended, status UPDATE_COMPLETE.", run.lines, run)
        self.assertTrue(run.logged("total count : 0"), run)
        # The second callback reached the game start: there is no client to start here.
        self.assertTrue(run.logged_start("game start failed : "), run)
        self.assertEqual(run.pairs("setTotalProgress")[-1], (1, 1))
        self.assertEndsCleanly(run, 7)

    def test_check_repairs_what_the_update_left_alone(self):
        files = dict(V3, **{"data/a.txt": b"alpha 3 but damaged\n"})
        del files["data/b.txt"]  # its folder stays: a missing one is not made
        inst = self.install(version=3, files=files)
        run = run_kit(inst, file_check=1)
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "UPDATE_COMPLETE."] + CHECK, run)
        self.assertTrue(run.logged("total count : 2"), run)
        self.assertEqual(inst.game_files(), V3, run)
        self.assertEndsCleanly(run, 0)


class KitAnswers(KitCase):
    def test_answers_that_refuse(self):
        # name: (the kit's answers, exit code, statuses, what the kit was asked)
        cases = {
            "start-up refused": ({"checkstate1": 1}, REFUSED, [], "checkState 1 1"),
            # Asked only for an installation older than every listed step; no status
            # follows the refusal, the message ends the road.
            "update refused": ({"checkstate0": 1}, 0, ["READY_UPDATE."], "showMessage 1 0"),
            "not ready": ({"ready": 0, "wait_ms": 1500}, 0, [], "isReady 0"),
        }
        from_two = self.release.put_urlinfo("from-two", self.release.steps()[1:])
        for name, (answers, code, statuses, asked) in cases.items():
            with self.subTest(name):
                inst = self.install(version=1, files=V1)
                internal = internal_txt({"DOWNLOADPATH": {"URLINFO": from_two}}).encode()
                inst.write("data/internal.txt", internal)
                run = run_kit(inst, expect_exit=code, file_check=1, **answers)
                self.assertEqual(run.statuses(), statuses, run)
                self.assertIn(asked, run.lines, run)
                self.assertEqual(inst.version(), 1)
                self.assertEqual(inst.game_files(), V1 | {"data/internal.txt": internal})
                self.assertNotIn("kit: calls onFileCheck", run.lines, run)
                self.assertEqual(run.lines[-1], "destroyed", run)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--kit-ui", required=True)
    known, rest = parser.parse_known_args(sys.argv[1:])
    tools, argv = Tools.from_arguments([sys.argv[0]] + rest)
    tools.recording_ui = Path(known.kit_ui).resolve()  # the installations' UI library
    ReleaseCase.tools = tools
    try:
        require_isolated_network()
    except unittest.SkipTest as skipped:
        print(f"skipped: {skipped}")
        sys.exit(77)
    unittest.main(module="__main__", argv=argv)


if __name__ == "__main__":
    main()
