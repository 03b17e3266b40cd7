"""A served tree whose step list is reworked: `quarn-publish withdraw` takes the newest step
back and `quarn-publish squash` folds the old steps into one that installs a version whole.
The real launcher updates through both, and a new installation never fetches a step that
left the list."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (ReleaseCase, Workspace, main, publish,  # noqa: E402
                          require_isolated_network, write_tree)

V1 = {"data/a.txt": b"alpha 1\n", "data/keep.bin": b"k" * 5000, "data/old.txt": b"old\n",
      "maps": b"maps as a file\n"}
V2 = dict(V1, **{"data/a.txt": b"alpha 2\n", "data/b.txt": b"beta 2\n"})
# Version 3 is the one taken back: it changes a file, adds one, drops one and turns the
# file "maps" into a folder.
V3 = {k: v for k, v in V2.items() if k not in ("data/old.txt", "maps")}
V3.update({"data/a.txt": b"alpha 3\n", "data/bad.txt": b"a mistake\n",
           "maps/one.map": b"map\n"})
V4 = dict(V3, **{"data/a.txt": b"alpha 4\n"})
V5 = dict(V4, **{"data/c.txt": b"gamma 5\n"})


def check_key():
    path = os.environ.get("QUARN_CHECK_KEY_FILE", "")
    if not path or not os.path.isfile(path):
        raise unittest.SkipTest("no private check key for verify (QUARN_CHECK_KEY_FILE)")
    return path


class ReworkedTree(unittest.TestCase):
    maxDiff = None
    def setUp(self):
        self.tools = ReleaseCase.tools  # set by main()
        require_isolated_network()
        check_key()
        self.ws = Workspace(self.tools)
        self.addCleanup(self.ws.close)

    def publisher(self, command, *arguments, code=0):
        done = subprocess.run([str(self.tools.publish), "--quiet", command, str(self.release.tree),
                               *map(str, arguments)], capture_output=True, text=True)
        self.assertEqual(done.returncode, code, done.stdout + done.stderr)
        # nginx serves as nobody.
        for path in [self.release.tree, *self.release.tree.rglob("*")]:
            if not path.is_symlink():
                os.chmod(path, 0o755 if path.is_dir() else 0o644)
        return done

    def rework(self, command, *arguments, code=0):
        return self.publisher(command, "--key", self.tools.public_key, "--sign-key",
                              self.tools.sign_key, *arguments, code=code)

    def add(self, files):
        folder = self.ws.folder("game")
        write_tree(folder, files)
        publish(self.tools, "release", "--key", self.tools.public_key, "--sign-key",
                self.tools.sign_key, "--allow-loopback", "--tree", self.release.tree,
                "--add", folder)
        for path in [self.release.tree, *self.release.tree.rglob("*")]:
            if not path.is_symlink():
                os.chmod(path, 0o755 if path.is_dir() else 0o644)

    def verify(self):
        done = subprocess.run([str(self.tools.publish), "verify", str(self.release.tree), "--key",
                               check_key(), "--release-key", self.tools.sign_key],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def versions(self):
        return [int(s["version"]) for s in self.release.steps()]

    def step_requests(self, server, since):
        """Names of the step archives and torrents fetched since request number `since`."""
        return {re.sub(r"[?#].*", "", p).rsplit("/", 1)[-1] for p in server.paths()[since:]
                if "/pds/steps/" in p or "/pds/torrents/" in p}

    def updated(self, inst, version, files):
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.version(), version, run)
        self.assertEqual(sorted(inst.game_files()), sorted(files), run)
        self.assertEqual(inst.game_files(), files)
        return run

    def test_withdrawn_step_is_undone_for_those_who_applied_it_and_skipped_by_the_rest(self):
        self.release = self.ws.publish([V1, V2])
        self.add(V3)
        server = self.ws.serve(self.release)
        applied = self.ws.installation([server.url], version=2, files=V2)
        self.updated(applied, 3, V3)
        behind = self.ws.installation([server.url], version=2, files=V2)

        # --version must be the newest; version numbers never go back.
        refused = self.rework("withdraw", "--version", 2, code=2)
        self.assertIn("only the newest step can be withdrawn, version 3", refused.stderr)
        dry = self.rework("withdraw", "--dry-run")
        self.assertIn("step list: 1 2 4\n", dry.stdout)
        self.rework("withdraw")
        self.assertEqual(self.versions(), [1, 2, 4])
        self.verify()

        # What step 3 added is dropped by step 4: the launcher removes it.
        self.updated(applied, 4, V2)
        since = len(server.paths())
        self.updated(behind, 4, V2)
        fresh = self.ws.installation([server.url])
        self.updated(fresh, 4, V2)
        fetched = self.step_requests(server, since)
        self.assertIn("step_0004.zip", fetched)
        self.assertFalse({"step_0003.zip", "step_0003.torrent"} & fetched, fetched)

        # The next weekly step is 5, on top of the withdrawn number.
        fixed = dict(V2, **{"data/a.txt": b"alpha 5\n"})
        self.add(fixed)
        self.assertEqual(self.versions(), [1, 2, 4, 5])
        self.updated(applied, 5, fixed)
        self.updated(fresh, 5, fixed)
        self.verify()

    def test_new_installation_goes_through_a_squashed_base_then_a_weekly_step(self):
        self.release = self.ws.publish([V1, V2])
        self.add(V3)
        self.add(V4)
        server = self.ws.serve(self.release)
        below = self.ws.installation([server.url], version=1, files=V1)
        at_base = self.ws.installation([server.url], version=3, files=V3)
        sizes = {p.name: p.stat().st_size for p in (self.release.www / "pds/steps").iterdir()}

        self.rework("squash", "--base", 3)
        self.assertEqual(self.versions(), [3, 4])
        self.assertEqual(self.release.step(3)["fileurl"], "steps/step_0003_base.zip")
        self.verify()
        refused = self.rework("squash", "--base", 9, code=2)
        self.assertIn("above the newest version, 4", refused.stderr)
        before = self.release.urlinfo_path().read_bytes()
        for wrong in (("--base", "three"), ("--base", 3, "--unsigned"), ()):
            self.rework("squash", *wrong, code=2)
        self.publisher("squash", "--base", 3, "--sign-key", self.tools.sign_key, code=2)
        self.assertEqual(self.release.urlinfo_path().read_bytes(), before)
        self.add(V5)
        self.assertEqual(self.versions(), [3, 4, 5])
        self.verify()

        since = len(server.paths())
        fresh = self.ws.installation([server.url])
        self.updated(fresh, 5, V5)
        fetched = self.step_requests(server, since)
        self.assertEqual({n for n in fetched if n.endswith(".zip")},
                         {"step_0003_base.zip", "step_0004.zip", "step_0005.zip"}, fetched)
        # About the game's size once, not every step that led to it.
        base = (self.release.www / "pds/steps/step_0003_base.zip").stat().st_size
        self.assertLess(base, sum(sizes[f"step_000{n}.zip"] for n in (1, 2, 3)))

        # Below the base: the launcher asks the UI (checkState 0, answered 0), then the
        # base step takes it to version 3 whole; the file "maps" becomes a folder.
        run = self.updated(below, 5, V5)
        self.assertIn("checkState 0 -> 0", run.lines)
        self.updated(at_base, 5, V5)


if __name__ == "__main__":
    main()
