"""The window UI (libUIWindow.so, loaded by libUI.so) on an Xvfb display, with the real
launcher updating from a release served by nginx on loopback. The test reads the window
through the accessibility tree as a screen reader would, clicks its buttons, answers its
question, and writes screenshots at download, completion and failure into the build tree.

Takes road_fixture's options (--bin, --ui-lib, --key) and --shots DIR. Run it under
desktop_session.sh. Opens BitTorrent sessions: runs only inside an isolated network
namespace.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import ReleaseCase  # noqa: E402

import desktop  # noqa: E402
from desktop import Window, frames, wait_until  # noqa: E402

TITLE = "Quarn"  # the build's game name
QUESTION = "Another launcher is running"
READY = "The game is up to date. Ready to play."
SHOTS = None  # set from --shots


def game(version, big=0):
    files = {"data/readme.txt": f"version {version}\n".encode(),
             "Bin/x64/QuarnMain.exe": b"#!/bin/sh\nexit 0\n"}
    if big:
        files["data/world.pak"] = random.Random(version).randbytes(big)
    return files


class DesktopCase(ReleaseCase):
    """A release, its server and an X display of the class's own."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.display = desktop.Display(cls.ws.folder("display"))
        except BaseException:
            cls.ws.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        super().tearDownClass()

    def window_installation(self, **kwargs):
        inst = self.ws.installation([self.server.url], ui="console", **kwargs)
        shutil.copy2(self.tools.bin / "libUIWindow.so", inst.path("launcher/libUIWindow.so"))
        return inst

    def start(self, inst, prefix=()):
        env = {"DISPLAY": self.display.name, "QUARN_UI_FACE": "auto", "NO_AT_BRIDGE": "0",
               # GTK and its libraries keep caches for the life of the process on purpose.
               "ASAN_OPTIONS": "detect_leaks=0"}
        env.pop("WAYLAND_DISPLAY", None)
        run = inst.start(wait_status=None, env=env, prefix=prefix)
        self.addCleanup(lambda: run.popen.poll() is None and run.kill())
        return run

    def window(self, run, title=TITLE):
        return Window(wait_until(lambda: (frames(title) or [None])[0], f"the window {title!r}",
                                 alive=run.popen))

    def shoot(self, window, name):
        self.display.screenshot(Path(SHOTS) / name, window.extents())

    def quit(self, window, run, expect_exit=0):
        window.click("Quit")
        self.assertEqual(run.popen.wait(60), expect_exit, run)


class WindowRoad(DesktopCase):
    """Two steps of 3 MiB, served slowly enough to watch the download."""

    versions = [game(1, big=3 << 20), game(2, big=3 << 20)]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, directives="limit_rate 1m;")

    def test_download_completion_and_the_buttons(self):
        inst = self.window_installation(version=0)
        run = self.start(inst)
        window = self.window(run)

        activity = wait_until(
            lambda: window.text("Status") == "Downloading the update" and re.fullmatch(
                r"Step [12] of 2: [\d.]+ [KM]iB of 3\.0 MiB, [\d.]+ [KM]iB/s, .*left",
                window.text("Activity") or ""),
            "a download with its figures", alive=run.popen, seen=window.texts)
        self.shoot(window, "download.png")
        self.assertFalse(window.enabled("Play"))
        self.assertFalse(window.enabled("Check files"))
        self.assertTrue(window.enabled("Quit"))
        self.assertFalse(window.showing("Problem"), activity)

        wait_until(lambda: window.text("Status") == READY and window.enabled("Play"),
                   "the completed update", alive=run.popen, seen=window.texts)
        self.assertTrue(window.enabled("Check files"))
        self.shoot(window, "complete.png")
        # The bars' values are not checked: GTK 4.8 stops handing them to AT-SPI part way.

        # The file check runs with the actions off and gives them back at its end; its
        # result is in the full log, behind "Details".
        window.click("Details")
        window.click("Check files")
        wait_until(lambda: "total count" in (self.details(window) or ""),
                   "the file check's result in the details", alive=run.popen,
                   seen=lambda: [(n.getRoleName(), n.name) for n in window.nodes()])
        wait_until(lambda: window.enabled("Check files"), "the actions back", alive=run.popen)

        self.quit(window, run)
        self.assertEqual(inst.version(), 2)
        self.assertEqual(inst.game_files(), self.versions[1])

    @staticmethod
    def details(window):
        for node in window.nodes():
            if node.getRoleName() == "text" and node.name == "Full log":
                text = node.queryText()
                return text.getText(0, text.characterCount)
        return None


class WindowFailure(DesktopCase):
    versions = [game(1)]

    def test_a_failed_update_shows_its_reason_and_keeps_the_actions_off(self):
        # No server answers on this address.
        inst = self.ws.installation([f"http://127.0.0.1:{road_fixture.free_port()}"], ui="console",
                                    version=0)
        shutil.copy2(self.tools.bin / "libUIWindow.so", inst.path("launcher/libUIWindow.so"))
        run = self.start(inst)
        window = self.window(run)
        problem = wait_until(
            lambda: window.showing("Problem") and window.text("Problem"),
            "the failure banner", alive=run.popen, seen=window.texts)
        self.assertEqual(problem, "Reason: urlinfo_new.ini could not be downloaded from "
                                  "either address")
        self.assertTrue(window.text("Status").startswith("The update failed"), window.text("Status"))
        self.assertFalse(window.enabled("Play"))
        self.assertFalse(window.enabled("Check files"))
        self.shoot(window, "failure.png")
        self.quit(window, run)


class WindowQuestion(DesktopCase):
    """Another updater holds the mutex: the launcher asks before it ends the other one."""

    versions = [game(1)]

    def hold_update_mutex(self, inst):
        holder = subprocess.Popen(["flock", "--shared", "--no-fork",
                                   str(inst.updater_mutex_file()), "sleep", "600"])
        self.addCleanup(lambda: (holder.kill(), holder.wait()))
        wait_until(lambda: inst.updater_mutex_file().exists(), "the held mutex")

    def test_no_keeps_the_other_launcher_and_ends_this_one(self):
        inst = self.window_installation(version=0)
        self.hold_update_mutex(inst)
        run = self.start(inst)
        question = self.window(run, QUESTION)
        self.assertIn("Another launcher is already running", question.text("Question"))
        question.click("No")
        self.assertEqual(run.popen.wait(60), 255)
        self.assertEqual(inst.version(), 0)

    def test_yes_goes_on_with_the_update(self):
        inst = self.window_installation(version=0)
        self.hold_update_mutex(inst)
        # A PID namespace of its own, as for every test whose launcher ends processes.
        run = self.start(inst, prefix=("unshare", "--pid", "--fork", "--mount-proc"))
        self.window(run, QUESTION).click("Yes")
        window = self.window(run)
        wait_until(lambda: window.text("Status") == READY, "the completed update", alive=run.popen, seen=window.texts)
        self.quit(window, run)
        self.assertEqual(inst.version(), 1)


class WindowFallback(DesktopCase):
    """Where no window can be shown, libUI.so is the console, and it never needs GTK."""

    versions = [game(1)]

    def test_the_console_library_links_no_gtk(self):
        needed = subprocess.run(["readelf", "-d", str(self.tools.console_ui)], check=True,
                                capture_output=True, text=True).stdout
        self.assertIn("NEEDED", needed)
        self.assertNotIn("gtk", needed)

    def test_no_window_library_or_no_display_gives_the_console(self):
        cases = [("without libUIWindow.so", False, self.display.name, "cannot open shared object"),
                 ("with a display that is not there", True, ":9999", "no display could be opened")]
        for name, with_library, display, why in cases:
            with self.subTest(name):
                inst = self.ws.installation([self.server.url], ui="console", version=0)
                if with_library:
                    shutil.copy2(self.tools.bin / "libUIWindow.so",
                                 inst.path("launcher/libUIWindow.so"))
                run = inst.start(wait_status=None, env={"DISPLAY": display,
                                                        "ASAN_OPTIONS": "detect_leaks=0"})
                self.assertEqual(run.popen.wait(120), 0)  # batch mode: the update to its end
                log = inst.path("launcher/ui.log").read_text()
                self.assertIn("no window (", log)
                self.assertIn(why, log)
                self.assertEqual(inst.version(), 1)


if __name__ == "__main__":
    shots = sys.argv.index("--shots")
    SHOTS = sys.argv[shots + 1]
    del sys.argv[shots:shots + 2]
    road_fixture.main()
