"""launcher.exe as players start it: a windowed program, started from Explorer (no
standard handles, no console) or from a console, through windowed_start.exe on an Xvfb of
the test's own (Wine needs an X display to show windows and message boxes), on one Wine
desktop for the whole test (a new one for every start now and then left a program without
a window). The helper presses a box's button and closes a window itself, and ends the
launcher after its limit: nothing here waits for a person.
"""

import os
import shutil
import subprocess
import unittest

from wine_fixture import Scratch, Tools, main, run_wine

TOOLS, OPTIONS, ARGV = Tools.from_arguments(["--objdump", "--version"])

MISSING_ARGUMENT = "launcher: the start argument is missing"


def subsystem(binary):
    out = subprocess.run([OPTIONS.objdump, "-p", str(binary)], capture_output=True, text=True,
                         check=True).stdout
    return next(line.split(None, 1)[1] for line in out.splitlines()
                if line.startswith("Subsystem"))


class WindowedStart(unittest.TestCase):
    DESKTOP = f"quarn-start-test-{os.getpid()}"

    @classmethod
    def setUpClass(cls):
        # One desktop for every start, kept up by a helper of its own while the tests run.
        cls.holder = subprocess.Popen(
            [str(TOOLS.wine_run), str(TOOLS.file("windowed_start.exe")), "--desktop", cls.DESKTOP,
             "--hold", "280"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = cls.holder.stdout.readline().strip()
        assert ready == "ready", f"the test desktop did not come up: {ready!r}"

    @classmethod
    def tearDownClass(cls):
        cls.holder.kill()
        cls.holder.wait(timeout=30)

    def setUp(self):
        self.scratch = Scratch()
        self.inst = self.scratch.__enter__() / "설치 ไทย"
        (self.inst / "launcher").mkdir(parents=True)
        for name in ("launcher.exe", "UI.dll", "UIWindow.dll", "AZMain.dll"):
            shutil.copy(TOOLS.file(name), self.inst / name)

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def start(self, *arguments, env=None, cwd=None):
        """windowed_start.exe's report as a list of (tag, value)."""
        environment = {"QUARN_UI_FACE": "", "QUARN_UI_MODE": ""}
        environment.update(env or {})
        result = run_wine(TOOLS, [TOOLS.file("windowed_start.exe"), "--desktop", self.DESKTOP,
                                  "--limit", "40", *arguments],
                          cwd or self.inst, environment, timeout=90)
        lines = result.stdout.decode("utf-8", errors="replace").splitlines()
        self.assertEqual(result.returncode, 0, lines + [result.stderr.decode(errors="replace")])
        return [tuple(line.split(" ", 1)) + ("",) * (" " not in line) for line in lines]

    def screen(self, report):
        return "".join(value for tag, value in report if tag == "screen")

    def test_launcher_is_a_windowed_program(self):
        self.assertEqual(subsystem(self.inst / "launcher.exe"), "00000002\t(Windows GUI)")

    def test_start_refused_from_explorer_is_shown_in_a_box(self):
        elsewhere = self.inst.parent / "elsewhere"
        elsewhere.mkdir()
        cases = [
            ("missing argument", [], self.inst, MISSING_ARGUMENT),
            ("wrong argument", ["Quarn"], self.inst, 'launcher: "Quarn" is not the start argument'),
            # A shortcut whose working folder is not the installation.
            ("not an installation", ["quarn"], elsewhere, "launcher: Z:\\"),
        ]
        for name, arguments, cwd, text_start in cases:
            with self.subTest(name):
                report = self.start("--answer-box", self.inst / "launcher.exe", *arguments,
                                    cwd=cwd)
                boxes = [value for tag, value in report if tag == "box"]
                self.assertEqual(len(boxes), 1, report)
                title, _, text = boxes[0].partition("\t")
                self.assertEqual(title, "launcher.exe")
                self.assertTrue(text.startswith(text_start), text)
                self.assertIn(("exit", "-1"), report)
        self.assertIn("is not a game installation", text)

    def test_window_face_from_explorer_opens_no_console(self):
        # An update server where nothing listens: the window stays open with the failure.
        (self.inst / "launcher/update.cfg").write_text(
            '<info code="QA"><first value="http://127.0.0.1:9"/></info>')
        report = self.start("--close-window", self.inst / "launcher.exe", "quarn")
        self.assertIn(("console", "no"), report)
        self.assertIn(("exit", "0"), report)
        log = (self.inst / "launcher/ui.log").read_text(encoding="utf-8")
        self.assertNotIn("console window was opened", log)

    def test_the_window_takes_the_launchers_controls_through_ui_dll(self):
        # launcher.exe -> UI.dll's getControls -> UIWindow.dll's own export: the window
        # hears the kept limit in the launcher's first state and logs it.
        (self.inst / "launcher/update.cfg").write_text(
            '<info code="QA"><first value="http://127.0.0.1:9"/></info>')
        (self.inst / "launcher/speed_limit.cfg").write_text(f"{2 << 20} 0\n")
        report = self.start("--close-window", self.inst / "launcher.exe", "quarn")
        self.assertIn(("exit", "0"), report)
        log = (self.inst / "launcher/ui.log").read_text(encoding="utf-8")
        self.assertIn("note: Speed limit: 2.0 MiB/s.", log)

    def test_without_the_window_library_the_console_face_opens_a_console_of_its_own(self):
        (self.inst / "UIWindow.dll").unlink()
        (self.inst / "launcher/update.cfg").write_text(
            '<info code="QA"><first value="http://127.0.0.1:9"/></info>')
        report = self.start("--quit-console", self.inst / "launcher.exe", "quarn")
        self.assertIn(("console", "yes"), report)
        self.assertIn(("quit", "pressed"), report)
        self.assertIn(("exit", "0"), report)
        log = (self.inst / "launcher/ui.log").read_text(encoding="utf-8")
        self.assertIn("a console window was opened", log)

    def test_console_face_from_a_console_prints_there(self):
        # No update server named: the refusal on standard error, the UI's batch lines.
        report = self.start("--console", self.inst / "launcher.exe", "quarn",
                            env={"QUARN_UI_FACE": "console", "QUARN_UI_MODE": "batch"})
        screen = self.screen(report)
        self.assertIn("names no update server (launcher/update.cfg)", screen)
        self.assertIn("status: The update failed.", screen)
        self.assertIn(("exit", "-1"), report)

    def test_from_a_console_text_is_printed_and_a_refusal_boxed_too(self):
        report = self.start("--console", self.inst / "launcher.exe", "--version")
        self.assertIn(f"launcher {OPTIONS.version}", self.screen(report))
        self.assertNotIn("box", [tag for tag, _ in report])
        report = self.start("--console", "--answer-box", self.inst / "launcher.exe")
        self.assertIn(MISSING_ARGUMENT, self.screen(report))
        self.assertEqual(len([tag for tag, _ in report if tag == "box"]), 1, report)
        self.assertIn(("exit", "-1"), report)

    def test_a_caller_reading_standard_error_gets_the_refusal_without_a_box(self):
        result = run_wine(TOOLS, [self.inst / "launcher.exe"], self.inst, timeout=60)
        self.assertEqual(result.returncode, 255)
        self.assertIn(MISSING_ARGUMENT, result.stderr.decode(errors="replace"))


if __name__ == "__main__":
    main(ARGV)
