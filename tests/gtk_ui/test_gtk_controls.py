"""The player's controls in the window (libUIWindow.so through libUI.so) with the real
launcher updating from a release served by nginx on loopback, read and clicked through the
accessibility tree: Pause holds the download (no byte more on the disk for 10 s) and
Resume completes it; the limit chosen in the window's popover is kept in
launcher/speed_limit.cfg; after a stopped server "Try again" completes once it is back;
the status tells the file check's result and the game being started. Screenshots of
these states land in --shots DIR.

Takes road_fixture's options (--bin, --ui-lib, --key) and --shots DIR. Run it under
desktop_session.sh. Opens BitTorrent sessions: runs only inside an isolated network
namespace.
"""

import os
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import read_statement  # noqa: E402

import test_gtk_window  # noqa: E402
from desktop import wait_until  # noqa: E402
from test_gtk_window import READY, DesktopCase, game  # noqa: E402

MIB = 1 << 20
LIMIT_BUTTON = re.compile(r"Speed limit: .*")


def human_mib(size):
    return f"{size / MIB:.1f} MiB"


class ControlsCase(DesktopCase):
    # Two steps: 24 MiB that does not compress, then a small one.
    versions = [{"data/big.bin": os.urandom(24 << 20), "data/a.txt": b"a" * 1000},
                {"data/big.bin": os.urandom(24 << 20)[:1000], "data/a.txt": b"b" * 1000}]

    def archive_on_disk(self, inst):
        """Bytes the first step's archive holds on the disk (blocks written: it is sparse)."""
        name = self.release.step(1)["fileurl"].replace("\\", "/").rsplit("/", 1)[-1]
        path = inst.path("launcher/update") / name
        return path.stat().st_blocks * 512 if path.exists() else 0

    def stated_total(self):
        return sum(int(rest.split()[1]) for key, rest in
                   read_statement(self.release.statement_path()) if key == "step")


class WindowPauseAndLimit(ControlsCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, directives="limit_rate 4m;")

    def test_pause_holds_the_download_the_limit_is_kept_and_resume_completes(self):
        inst = self.window_installation(version=0)
        run = self.start(inst)
        window = self.window(run)
        wait_until(lambda: window.has_button("Pause") and re.match(
            r"Step 1 of 2: ([1-9]|1\d)\.\d MiB of 24\.0 MiB", window.text("Activity") or ""),
            "the download with its Pause button", alive=run.popen, seen=window.texts)
        # The whole update's size, as the release statement states its steps.
        self.assertEqual(window.description("progress bar", "Whole update"),
                         f"2 steps, {human_mib(self.stated_total())}")
        self.assertFalse(window.has_button("Try again"))

        window.click("Pause")
        wait_until(lambda: window.has_button("Resume") and
                   (window.text("Activity") or "").endswith(", paused"),
                   "the paused download", alive=run.popen, seen=window.texts)
        time.sleep(1)  # what was on its way when the pause came
        shown, on_disk = window.text("Activity"), self.archive_on_disk(inst)
        time.sleep(10)  # longer than a quiet HTTP answer may be, shorter than the step's bound
        self.assertEqual(self.archive_on_disk(inst), on_disk)
        self.assertEqual(window.text("Activity"), shown)
        self.shoot(window, "paused.png")

        # The limit's popover: a listed limit at once, then one of the player's own. Details
        # open makes room for it in the window's picture.
        window.click("Details")
        window.press("push button", LIMIT_BUTTON)
        wait_until(lambda: window.node("push button", "2 MiB/s"), "the limit's choices",
                   alive=run.popen,
                   seen=lambda: [(n.getRoleName(), n.name) for n in window.app_nodes()])
        time.sleep(0.5)  # drawn, and the window grown by the pane
        self.shoot(window, "limit.png")
        window.press("push button", "2 MiB/s")
        wait_until(lambda: window.has_button("Speed limit: 2.0 MiB/s"), "the limit shown",
                   alive=run.popen, seen=window.texts)
        self.assertEqual(inst.path("launcher/speed_limit.cfg").read_text(), f"{2 * MIB} 0\n")
        window.press("push button", LIMIT_BUTTON)
        custom = wait_until(lambda: window.node("spin button", "Custom limit in MiB/s"),
                            "the custom limit's field", alive=run.popen)
        custom.queryValue().currentValue = 3.5
        window.press("push button", "Set limit")
        wait_until(lambda: window.has_button("Speed limit: 3.5 MiB/s"), "the custom limit",
                   alive=run.popen, seen=window.texts)
        self.assertEqual(inst.path("launcher/speed_limit.cfg").read_text(),
                         f"{int(3.5 * MIB)} 0\n")

        window.click("Resume")
        wait_until(lambda: window.has_button("Pause"), "the resumed download", alive=run.popen)
        wait_until(lambda: window.text("Status") == READY, "the completed update", limit_s=120,
                   alive=run.popen, seen=window.texts)
        # Nothing to pause once the update is done; the limit stays to be set.
        self.assertFalse(window.has_button("Pause"))
        self.assertTrue(window.has_button("Speed limit: 3.5 MiB/s"))
        self.quit(window, run)
        self.assertEqual(inst.version(), 2)
        log = inst.path("launcher/ui.log").read_text(errors="replace")
        self.assertIn("transfers paused by the player", log)
        self.assertIn("action: the player pauses the download", log)
        self.assertNotIn("no data for", log)


class WindowRetry(ControlsCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)  # served once the window offers another try

    def test_try_again_after_a_stopped_server_completes_once_it_is_back(self):
        inst = self.window_installation(version=0)
        run = self.start(inst)
        window = self.window(run)
        wait_until(lambda: window.has_button("Try again") and window.showing("Problem"),
                   "the failure with its Try again button", alive=run.popen, seen=window.texts)
        self.assertTrue(window.text("Status").startswith("The update failed"))
        self.assertFalse(window.enabled("Play"))
        self.assertFalse(window.has_button("Pause"))
        self.shoot(window, "retry.png")
        server = self.ws.serve(self.release)
        self.addCleanup(self.ws.stop, server)
        window.click("Try again")
        wait_until(lambda: window.text("Status") == READY, "the completed update", limit_s=120,
                   alive=run.popen, seen=window.texts)
        self.assertFalse(window.has_button("Try again"))
        self.assertFalse(window.showing("Problem"))
        self.quit(window, run)
        self.assertEqual(inst.version(), 2)
        self.assertIn("update started again by the player",
                      inst.path("launcher/ui.log").read_text(errors="replace"))


class WindowCheckAndPlay(DesktopCase):
    versions = [game(1), game(2)]

    def test_the_status_tells_the_check_result_and_the_game_start(self):
        inst = self.window_installation(version=0)
        run = self.start(inst)
        window = self.window(run)
        wait_until(lambda: window.text("Status") == READY and window.enabled("Check files"),
                   "the completed update", alive=run.popen, seen=window.texts)

        window.click("Check files")
        fine = wait_until(
            lambda: re.fullmatch(r"All ([\d,]+) files are fine\. Ready to play\.",
                                 window.text("Status") or ""),
            "the check's result", alive=run.popen, seen=window.texts)
        self.assertGreaterEqual(int(fine[1].replace(",", "")), len(self.versions[1]))
        self.shoot(window, "checked.png")

        inst.write("data/readme.txt", b"damaged\n")
        wait_until(lambda: window.enabled("Check files"), "the actions back", alive=run.popen)
        window.click("Check files")
        wait_until(lambda: window.text("Status") == "1 file repaired. Ready to play.",
                   "the repair's result", alive=run.popen, seen=window.texts)
        self.assertEqual(inst.game_files(), self.versions[1])
        self.assertFalse(window.showing("Problem"))

        os.chmod(inst.path("Bin/x64/QuarnMain.exe"), 0o755)
        window.click("Play")
        wait_until(lambda: window.text("Status") == "Starting the game\u2026",
                   "the game being started", limit_s=5, alive=run.popen, seen=window.texts)
        self.assertFalse(window.enabled("Play"))  # one start, not one a click
        wait_until(lambda: window.text("Status") == "The game was started.",
                   "the game started", limit_s=30, alive=run.popen, seen=window.texts)
        self.assertTrue(window.enabled("Play"))
        self.quit(window, run)


if __name__ == "__main__":
    shots = sys.argv.index("--shots")
    test_gtk_window.SHOTS = sys.argv[shots + 1]
    del sys.argv[shots:shots + 2]
    road_fixture.main()
