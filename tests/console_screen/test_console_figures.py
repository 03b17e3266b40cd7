"""The console screen's figures (tmux), with the real launcher against a release served by
nginx on loopback: the whole update's size is the sum of the step sizes the release
statement states, and a file check's repairs read as files and bytes.

Takes road_fixture's options (--bin, --ui-lib, --key). Opens BitTorrent sessions: runs
only inside an isolated network namespace.
"""

import os
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import read_statement  # noqa: E402
from test_console_screen import ScreenCase, activity_text, update_text  # noqa: E402

MIB = 1 << 20


def mib(size):
    """A size as the console writes it when it is a MiB or more."""
    return f"{size / MIB:.1f} MiB"


def changed_byte(content):
    return bytes([content[0] ^ 0x01]) + content[1:]


class WholeUpdate(ScreenCase):
    # Two steps that do not compress, served at 4 MiB/s: each downloads for a few seconds.
    versions = [{"data/big.bin": os.urandom(12 << 20)},
                {"data/big.bin": os.urandom(20 << 20), "data/a.txt": b"a" * 1000}]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, "limit_rate 4m;")

    def test_the_whole_update_is_the_sum_of_the_stated_steps(self):
        stated = [int(rest.split()[1]) for key, rest in
                  read_statement(self.release.statement_path()) if key == "step"]
        self.assertEqual(len(stated), 2)
        total = mib(sum(stated))
        screen = self.screen(self.install_console())
        line = re.compile(r"^Whole update: (\d+\.\d) MiB of " + re.escape(total) +
                          r", \d+\.\d MiB/s, [\d a-z]+ left$")
        # In the second step the update's bytes are the first step's and this step's so far.
        rows = screen.wait(lambda rows: line.match(update_text(rows)) and
                           activity_text(rows).startswith("Step 2 of 2: ") and
                           float(line.match(update_text(rows))[1]) > stated[0] / MIB + 1,
                           "the second step's share of the whole update", limit_s=60)
        step = re.match(r"^Step 2 of 2: (\d+\.\d) MiB of ", activity_text(rows))
        self.assertTrue(step, activity_text(rows))
        update_done = float(line.match(update_text(rows))[1])
        self.assertAlmostEqual(update_done, stated[0] / MIB + float(step[1]), delta=0.11)
        # The total bar by bytes: the first step (12 of 32 MiB, downloaded and installed)
        # alone is more than the third of the bar the step count would give.
        total_row = next(r for r in rows if r.startswith("Total ["))
        self.assertGreaterEqual(int(re.search(r"(\d+)%", total_row)[1]), 37, total_row)
        screen.wait_row(r"^The game is up to date\. Ready to play\.", limit_s=120)
        self.assertEqual(update_text(screen.rows()), "")
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


class Repairs(ScreenCase):
    # Two large files and a small one; repairs come at 2 MiB/s, so each takes a while.
    versions = [{"data/a.bin": os.urandom(6 << 20), "data/b.bin": os.urandom(4 << 20),
                 "data/c.txt": b"c" * 1000}]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, "limit_rate 2m;")

    def test_repairs_count_their_files_and_bytes(self):
        game = self.versions[0]
        damaged = dict(game, **{name: changed_byte(game[name]) for name in ("data/a.bin",
                                                                            "data/b.bin")})
        inst = self.ws.installation([self.server.url], 1, damaged, ui="console")
        screen = self.screen(inst)
        screen.wait_row(r"^The game is up to date\. Ready to play\.", limit_s=60)
        screen.keys("c")
        repairing = re.compile(r"^Repairing ([12]) of 2 files, (.+) of 10\.0 MiB$")
        seen = set()
        while len(seen) < 2:
            rows = screen.wait(lambda rows: repairing.match(activity_text(rows)),
                               "a repair's files and bytes", limit_s=60)
            match = repairing.match(activity_text(rows))
            seen.add(match[1])
            # The item bar goes by the repairs' bytes, not the launcher's (0, bad files).
            item_row = next(r for r in rows if r.startswith("Item  ["))
            if match[1] == "2":
                self.assertGreaterEqual(int(re.search(r"(\d+)%", item_row)[1]), 40, item_row)
        _, rows = screen.wait_row(r"^File check finished\. Ready to play\.$", limit_s=60)
        self.assertEqual(inst.game_files(), game)
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


if __name__ == "__main__":
    road_fixture.main()
