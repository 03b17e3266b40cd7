"""A served tree in an operator's hands: two writers at once, a writer killed half way,
files a version drops, and a statement that expired and is renewed by `quarn-publish
resign` while players wait."""

import fcntl
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (ReleaseCase, Workspace, main, publish, require_isolated_network,  # noqa: E402
                          write_tree)

V1 = {"data/a.txt": b"alpha 1\n", "data/keep.bin": b"k" * 5000}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
ISO_UTC = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"


def check_key(tools):
    """The private check key verify reads (the build's development key)."""
    path = os.environ.get("QUARN_CHECK_KEY_FILE", "")
    if not path or not os.path.isfile(path):
        raise unittest.SkipTest("no private check key for verify (QUARN_CHECK_KEY_FILE)")
    return path


def run_publisher(tools, *arguments):
    return subprocess.run([str(tools.publish), *map(str, arguments)], capture_output=True,
                          text=True)


def verify(tools, release):
    return run_publisher(tools, "verify", release.tree, "--key", check_key(tools),
                         "--release-key", tools.sign_key, "--wait", 60)


class TreeLock(unittest.TestCase):
    """One writer at a time; what a killed writer leaves is named and then removed."""

    def setUp(self):
        self.tools = ReleaseCase.tools  # set by main()
        require_isolated_network()
        check_key(self.tools)
        self.ws = Workspace(self.tools)
        self.addCleanup(self.ws.close)
        self.release = self.ws.publish([V1, V2])

    def game(self, files):
        folder = self.ws.folder("game")
        write_tree(folder, files)
        return folder

    def add(self, folder, *extra):
        return [str(self.tools.publish), "--quiet", "release", "--key", str(self.tools.public_key),
                "--sign-key", str(self.tools.sign_key), "--allow-loopback", "--tree",
                str(self.release.tree), "--add", str(folder), *map(str, extra)]

    def test_two_adds_at_once_leave_a_tree_that_verifies(self):
        # Large enough that the second starts while the first packs.
        big = dict(V2, **{"data/big.bin": os.urandom(24 << 20)})
        # Each changes a file the other holds otherwise, so whichever goes second has a step.
        folders = [self.game(dict(big, **{"data/c.txt": f"gamma {n}\n".encode()}))
                   for n in (1, 2)]
        runs = [subprocess.Popen(self.add(f), stderr=subprocess.PIPE, text=True) for f in folders]
        errors = [r.communicate(timeout=240)[1] for r in runs]
        self.assertEqual([r.returncode for r in runs], [0, 0], errors)
        waited = [e for e in errors if "waiting for" in e]
        self.assertEqual(len(waited), 1, errors)
        self.assertRegex(waited[0], r"in use by pid \d+ \(quarn-publish release --add\)")
        self.assertEqual([int(s["version"]) for s in self.release.steps()], [1, 2, 3, 4])
        checked = verify(self.tools, self.release)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_a_held_tree_is_refused_with_its_holder_after_the_wait(self):
        before = self.release.urlinfo_path().read_bytes()
        # Held as another quarn-publish would hold it.
        with open(self.release.tree / "publish.lock", "a+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            held.truncate(0)
            held.write("4242 release --add\n")
            held.flush()
            folder = self.game(dict(V2, **{"data/c.txt": b"gamma\n"}))
            for wait, least_s in ((0, 0), (1, 1)):
                start = time.monotonic()
                done = subprocess.run(self.add(folder, "--wait", wait), capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertGreaterEqual(time.monotonic() - start, least_s)
                self.assertIn("in use by pid 4242 (quarn-publish release --add)", done.stderr)
            refused = run_publisher(self.tools, "resign", self.release.tree, "--sign-key",
                                    self.tools.sign_key, "--wait", 0)
            self.assertEqual(refused.returncode, 1, refused.stderr)
            self.assertIn("pid 4242", refused.stderr)
        self.assertEqual(self.release.urlinfo_path().read_bytes(), before)
        done = subprocess.run(self.add(folder, "--wait", 0), capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_killed_add_leaves_leftovers_that_verify_names_and_the_next_run_removes(self):
        folder = self.game(dict(V2, **{"data/big.bin": os.urandom(64 << 20)}))
        steps = self.release.www / "pds/steps"
        writer = subprocess.Popen(self.add(folder, "--jobs", 1), stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not any(p.name.startswith(".step_0003.zip.partial-") for p in steps.iterdir()):
            self.assertIsNone(writer.poll(), "the publish ended before it could be killed")
            self.assertLess(time.monotonic(), deadline, "no partial archive appeared")
            time.sleep(0.005)
        writer.send_signal(signal.SIGKILL)
        writer.wait()
        partial = next(p for p in steps.iterdir() if p.name.startswith(".step_0003.zip.partial-"))

        checked = verify(self.tools, self.release)
        self.assertEqual(checked.returncode, 1, checked.stdout)
        self.assertIn(f"leftovers: {partial} (", checked.stdout)
        self.assertIn("was left by an interrupted publish", checked.stdout)

        done = subprocess.run([a for a in self.add(folder) if a != "--quiet"],
                              capture_output=True, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"removed {partial} (", done.stderr)
        self.assertFalse(partial.exists())
        self.assertEqual([p.name for p in steps.iterdir() if p.name.startswith(".")], [])
        checked = verify(self.tools, self.release)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


D1 = {"data/a.txt": b"alpha 1\n", "data/old.txt": b"old 1\n", "data/sub/gone.txt": b"gone\n",
      "data/keep.bin": b"k" * 5000}
D2 = {"data/a.txt": b"alpha 1\n", "data/keep.bin": b"k" * 5000, "data/b.txt": b"beta 2\n"}
D3 = {"data/a.txt": b"alpha 3\n", "data/keep.bin": b"k" * 5000, "data/old.txt": b"old is back\n"}


class DroppedFiles(ReleaseCase):
    """Files a version drops leave installations once the step is recorded; nothing else
    does, and a list of drops that is not the one the statement states changes nothing."""

    versions = [D1, D2, D3]

    def test_every_road_ends_with_the_newest_files_and_the_players_own(self):
        served = (self.release.www / "Update/Files/pure/FileDrops.txt").read_text()
        self.assertEqual(served, "quarn file drops 1\ndrop 2 data/old.txt\n"
                                 "drop 2 data/sub/gone.txt\ndrop 3 data/b.txt\n")
        fresh = self.install()
        run = fresh.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(fresh.game_files(), D3)
        self.assertTrue(run.logged("file removed : data/sub/gone.txt (version 2 no longer has it)"),
                        run)

        # A player's own files stay, and so does a folder where a dropped file was.
        own = {"data/mine.txt": b"my notes\n"}
        older = self.install(version=1, files=dict(D1, **own))
        run = older.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(older.version(), 3)
        self.assertEqual(older.game_files(), dict(D3, **own))
        folder = {"data/b.txt/inside.txt": b"a folder now\n"}
        second = self.install(version=2, files=dict({k: v for k, v in D2.items()
                                                     if k != "data/b.txt"}, **folder))
        run = second.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(second.game_files(), dict(D3, **folder))
        self.assertTrue(run.logged("dropped file kept : data/b.txt : a folder stands at its name"),
                        run)

    def test_a_list_of_drops_other_than_the_stated_one_changes_nothing(self):
        drops = self.release.www / "Update/Files/pure/FileDrops.txt"
        stated = drops.read_bytes()
        self.addCleanup(drops.write_bytes, stated)
        # The same size, so that only its digest tells: it would remove a file D3 keeps.
        drops.write_bytes(stated.replace(b"drop 3 data/b.txt", b"drop 3 data/a.txt"))
        inst = self.install(version=1, files=D1)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertTrue(run.logged_start("FileDrops.txt refused : it is not the one the release "
                                         "statement states"), run)
        self.assertEqual(inst.version(), 1)
        self.assertTrue(inst.game_files() == D1, "the installation's files changed")


class ExpiredStatement(ReleaseCase):
    """Thirty days without a release: `resign` renews the statement and players update."""

    versions = [V1, V2]

    def test_resign_renews_an_expired_statement_and_players_update_again(self):
        serial, _ = self.release.statement_times()
        # As the statement stands once its expiry has passed.
        self.release.resign(expires=int(time.time()) - 60)
        inst = self.install(version=1, files=V1)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertTrue(run.logged_start("release statement refused : expired at "), run)
        self.assertEqual(inst.version(), 1)

        checked = verify(self.tools, self.release)
        self.assertEqual(checked.returncode, 1, checked.stdout)
        self.assertRegex(checked.stdout, f"the statement expired at {ISO_UTC} \\(now {ISO_UTC}\\)")

        before = {p: p.read_bytes() for p in self.release.www.rglob("*")
                  if p.is_file() and p != self.release.statement_path()}
        done = run_publisher(self.tools, "resign", self.release.tree, "--sign-key",
                             self.tools.sign_key)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, f"release statement renewed: serial \\d+, expires {ISO_UTC}")
        os.chmod(self.release.statement_path(), 0o644)
        self.assertEqual({p: p.read_bytes() for p in before}, before)
        renewed, expires = self.release.statement_times()
        self.assertGreater(renewed, serial)
        self.assertGreater(expires, time.time() + 29 * 86400)

        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.version(), 2)
        self.assertEqual(inst.game_files(), V2)
        checked = verify(self.tools, self.release)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


if __name__ == "__main__":
    main()
