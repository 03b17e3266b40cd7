"""The player's controls on the console screen (tmux), with the real launcher updating
from a release served by nginx on loopback: pause holds the download at zero bytes and
resume completes it; a kept speed limit is applied at start, shown, stepped with `d` and
kept; after a failure `r` runs the update again in the same process, and the plan the
launcher tells the UI adds up to the release statement's step sizes.

Takes road_fixture's options (--bin, --ui-lib, --key). Opens BitTorrent sessions: runs
only inside an isolated network namespace.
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
from test_console_screen import ScreenCase, activity_text, status_rows  # noqa: E402

MIB = 1 << 20
DONE = re.compile(r"^Step 1 of 2: (\d+\.\d) MiB of 24\.0 MiB")


def shown_mib(screen):
    """The MiB the screen says the step has, and the rows it read them from."""
    rows = screen.rows()
    match = DONE.match(activity_text(rows))
    return (float(match[1]) if match else None), rows


def key_text(rows):
    return " ".join(r.strip() for r in status_rows(rows)[4:] + rows[-2:])


class ControlsCase(ScreenCase):
    # Two steps: 24 MiB that does not compress, then a small one.
    versions = [{"data/big.bin": os.urandom(24 << 20), "data/a.txt": b"a" * 1000},
                {"data/big.bin": os.urandom(24 << 20)[:1000], "data/a.txt": b"b" * 1000}]

    def archive_on_disk(self, inst):
        """Bytes the step's archive holds on the disk (blocks written, as it is sparse)."""
        name = self.release.step(1)["fileurl"].replace("\\", "/").rsplit("/", 1)[-1]
        path = inst.path("launcher/update") / name
        return path.stat().st_blocks * 512 if path.exists() else 0

    def wait_done(self, screen):
        screen.wait_row(r"^The game is up to date\. Ready to play\.", limit_s=120)


class PauseAndLimit(ControlsCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, "limit_rate 4m;")

    def test_pause_holds_the_download_at_zero_bytes_and_resume_completes_it(self):
        inst = self.install_console()
        screen = self.screen(inst)
        _, rows = screen.wait_row(r"^Step 1 of 2: ([1-9]|1\d)\.\d MiB of 24\.0 MiB")
        self.assertIn("p: pause", key_text(rows))
        screen.keys("p")
        rows = screen.wait(lambda rows: activity_text(rows).endswith(", paused"), "paused")
        self.assertIn("p: resume", key_text(rows))
        time.sleep(1)  # what was on its way when the pause came
        before, _ = shown_mib(screen)
        on_disk = self.archive_on_disk(inst)
        time.sleep(10)  # longer than a quiet HTTP answer may be, shorter than the step's bound
        after, rows = shown_mib(screen)
        self.assertEqual(after, before, rows)
        self.assertEqual(self.archive_on_disk(inst), on_disk)
        self.assertTrue(activity_text(rows).endswith(", paused"), rows)
        self.assertLess(before, 24.0)
        screen.keys("p")
        screen.wait(lambda rows: "p: pause" in key_text(rows), "resumed")
        self.wait_done(screen)
        self.assertEqual(inst.version(), 2)
        log = inst.path("launcher/ui.log").read_text(errors="replace")
        self.assertIn("transfers paused by the player", log)
        self.assertNotIn("no data for", log)

    def test_a_kept_limit_holds_from_the_start_and_d_changes_and_keeps_it(self):
        inst = self.install_console()
        inst.write("launcher/speed_limit.cfg", f"{2 * MIB} 0\n")
        screen = self.screen(inst)
        _, rows = screen.wait_row(r"^Downloading the update")
        started = time.monotonic()
        self.assertIn("d: limit 2.0 MiB/s", key_text(rows))
        screen.wait(lambda rows: any("Speed limit: 2.0 MiB/s." in r for r in rows), "the limit")
        screen.wait_row(r"^(Checking the downloaded update|Installing the update|The game is up)",
                        limit_s=120)
        # 24 MiB that the server would send at 4 MiB/s. Only a lower bound on the time is
        # asserted: a loaded machine may be slower, never faster (bench/speed_limit.py
        # measures how close the limit holds).
        took = time.monotonic() - started
        self.assertGreater(took, 24 / (2 * 1.5), f"24 MiB in {took:.1f} s")
        self.wait_done(screen)
        # d steps through the limits at any time, and the last one chosen is kept.
        screen.keys("d")
        screen.wait(lambda rows: "d: limit 5.0 MiB/s" in key_text(rows), "5 MiB/s")
        self.assertEqual(inst.path("launcher/speed_limit.cfg").read_text(), f"{5 * MIB} 0\n")
        screen.keys("d")
        screen.wait(lambda rows: "d: limit 10.0 MiB/s" in key_text(rows), "10 MiB/s")
        screen.keys("d")
        screen.wait(lambda rows: "d: limit none" in key_text(rows), "no limit")
        self.assertEqual(inst.path("launcher/speed_limit.cfg").read_text(), "0 0\n")

    def test_a_damaged_limit_file_is_said_once_and_no_limit_holds(self):
        inst = self.install_console()
        inst.write("launcher/speed_limit.cfg", "fast\n")
        screen = self.screen(inst)
        self.wait_done(screen)
        log = inst.path("launcher/ui.log").read_text(errors="replace")
        self.assertEqual(log.count("launcher/speed_limit.cfg ignored : "), 1, log)
        self.assertEqual(inst.path("launcher/speed_limit.cfg").read_text(), "fast\n")


class Retry(ControlsCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)  # each test serves the release when it wants

    def test_after_a_stopped_server_r_runs_the_update_again_once_it_is_back(self):
        inst = self.install_console()
        screen = self.screen(inst)
        _, rows = screen.wait_row(r"^The update failed")
        self.assertIn("r: try again", key_text(rows))
        self.assertIn("(c and s wait for a complete update)", key_text(rows))
        screen.keys("s")
        screen.wait(lambda rows: "Not now: the update failed; press r to try again." in
                    key_text(rows), "the notice after a failure")
        server = self.ws.serve(self.release)
        self.addCleanup(self.ws.stop, server)
        screen.keys("r")
        self.wait_done(screen)
        self.assertEqual(inst.version(), 2)
        # The plan the launcher told the UI: the sum of the steps the statement states.
        stated = sum(int(rest.split()[1]) for key, rest in
                     read_statement(self.release.statement_path()) if key == "step")
        log = inst.path("launcher/ui.log").read_text(errors="replace")
        self.assertIn(f"update plan : 2 steps, {stated} bytes stated", log)
        self.assertIn("The update: 2 steps, ", log)
        self.assertIn("update started again by the player", log)
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


if __name__ == "__main__":
    road_fixture.main()
