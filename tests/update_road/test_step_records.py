"""What a step leaves recorded, and the room it needs: a version that cannot be recorded
fails the step, a step never leaves a newer version recorded than its files hold, and a
step that cannot fit on the disk fails before it downloads anything."""

import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (ReleaseCase, host_path, main, small_file_systems_possible,  # noqa: E402
                          system_words, unmount_below, with_mounts)

V1 = {"data/a.txt": b"alpha 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/c.txt": b"gamma 3\n"})


class VersionRecord(ReleaseCase):
    versions = [V1, V2, V3]

    def assertUnrecorded(self, run, version, reason):
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertEqual(run.statuses().count("EXTRACTING"), 1, "no step after the failed one")
        self.assertTrue(run.logged(
            f"version {version} could not be recorded in launcher/version.cfg : {reason}"), run)
        self.assertEqual(run.values("setActionsEnabled"), ["0"])

    def test_an_unchangeable_version_file_keeps_the_version_it_holds(self):
        inst = self.install(version=1, files=V1)
        if subprocess.run(["chattr", "+i", str(inst.path("launcher/version.cfg"))],
                          capture_output=True).returncode != 0:
            self.skipTest("no immutable files on this file system")
        self.addCleanup(subprocess.run, ["chattr", "-i", str(inst.path("launcher/version.cfg"))])
        run = inst.run()
        self.assertUnrecorded(run, 2, system_words(self.tools, "Operation not permitted"))
        self.assertEqual(inst.version(), 1)

    def test_a_full_launcher_folder_is_said_in_words(self):
        inst = self.install(version=1, files=V1)
        if not small_file_systems_possible(inst):
            self.skipTest("no mount namespace for a small file system here")
        # launcher/ on a file system of its own that holds its files and nothing more;
        # launcher/update keeps room for the downloads. The installation has accepted this
        # release before, so only the version file has to be written.
        inst.write("launcher/release.serial", f"{self.release.statement_times()[0]}\n")
        launcher = inst.path("launcher")
        copy = inst.root.parent / "launcher-copy"
        shutil.copytree(launcher, copy)
        size = sum(f.stat().st_size for f in copy.rglob("*") if f.is_file()) + (256 << 10)
        script = (f"mount -t tmpfs -o size={size} tmpfs launcher && cp -a {shlex.quote(str(copy))}/. "
                  "launcher/ && mkdir -p launcher/update && "
                  "mount -t tmpfs -o size=4m tmpfs launcher/update && "
                  "{ dd if=/dev/zero of=launcher/filler bs=4k 2>/dev/null || true; }")
        run = inst.run(prefix=with_mounts(inst, script))
        self.assertUnrecorded(run, 2, system_words(self.tools, "No space left on device"))
        self.assertTrue(run.logged(f"not enough disk space : {inst.named('launcher/version.cfg')}"),
                        run)
        self.assertEqual(inst.version(), 1)


def step_archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        for name, content in entries:
            archive.writestr(name, content)
    return buffer.getvalue()


VERSION_999 = b'<?xml version="1.0" encoding="utf-8"?>\n<info>\n\t<version value="999"/>\n</info>\n'


class ControlFilesInSteps(ReleaseCase):
    versions = [V1, V2]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A step that brings its own version record, then an entry that is refused.
        cls.release.republish_step(2, step_archive([
            ("launcher/version.cfg", VERSION_999),
            ("data/b.txt", V2["data/b.txt"]),
            ("../escape.txt", b"never written"),
        ]))

    def test_a_step_cannot_record_a_version_of_its_own(self):
        inst = self.install(version=1, files=V1)
        run = inst.run()
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "ARRANGEMENT.",
                                          "EXTRACTING", "UPDATE_ERROR."], run)
        own = "it names one of the launcher's own files"
        self.assertTrue(run.logged(f"refused archive entry : launcher/version.cfg : {own}"), run)
        self.assertTrue(run.logged(
            "refused archive entry : ../escape.txt : its path leaves the destination"), run)
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.path("data/b.txt").read_bytes(), V2["data/b.txt"])

    def test_the_launcher_puts_back_a_record_its_archive_library_replaced(self):
        planting = os.environ.get("PLANTING_ARCHIVE_LIBRARY")
        if not planting:
            self.skipTest("PLANTING_ARCHIVE_LIBRARY names no library")
        for version, files in [(1, V1), (None, {})]:
            with self.subTest(installed=version):
                inst = self.install(version=version, files=files)
                shutil.copy2(planting, inst.archive_library)
                run = inst.run()
                self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
                installed = version or 0
                self.assertTrue(run.logged(f"the step changed launcher/version.cfg; version "
                                           f"{installed} is recorded again"), run)
                self.assertEqual(inst.version(), installed)


# Random bytes do not compress: the step's archive is about 512 KiB.
BIG = os.urandom(512 << 10)
FREE_LINE = re.compile(r"not enough disk space : (.+) : (\d+) bytes free, (\d+) bytes needed")


class RoomBeforeAStep(ReleaseCase):
    versions = [V1, dict(V1, **{"data/big.bin": BIG})]

    def small_update_folder(self, inst, size, archive_part=None, filler=0):
        """A prefix putting launcher/update on a file system of `size` that holds the
        first `archive_part` bytes of step 2's archive and `filler` bytes of nothing."""
        if not small_file_systems_possible(inst):
            self.skipTest("no mount namespace for a small file system here")
        inst.path("launcher/update").mkdir(parents=True, exist_ok=True)
        script = f"mount -t tmpfs -o size={size} tmpfs launcher/update"
        if archive_part is not None:
            part = inst.root.parent / "part.zip"
            part.write_bytes(self.release.archive(2).read_bytes()[:archive_part])
            script += f" && cp {shlex.quote(str(part))} launcher/update/step_0002.zip"
        if filler:
            script += f" && head -c {filler} /dev/zero > launcher/update/filler"
        return with_mounts(inst, script)

    def archive_requests(self, before):
        return [p for p in self.server.paths()[before:] if p.endswith("step_0002.zip")]

    def test_what_a_cut_short_run_left_counts_as_there(self):
        size = self.release.archive(2).stat().st_size
        cases = [
            # All of it is there: nothing more is needed, although less than the step
            # is free.
            ("whole archive", size, 300 << 10, "UPDATE_COMPLETE."),
            # Half of it: the other half does not fit, and the figures say so.
            ("half the archive", size // 2, 600 << 10, "UPDATE_ERROR."),
        ]
        for name, part, filler, status in cases:
            with self.subTest(name):
                inst = self.install(version=1, files=V1)
                before = len(self.server.requests())
                run = inst.run(prefix=self.small_update_folder(inst, "1m", part, filler))
                self.assertEqual(run.statuses()[-1], status, run)
                full = [m for line in run.log_lines() if (m := FREE_LINE.fullmatch(line))]
                if status == "UPDATE_COMPLETE.":
                    self.assertEqual(full, [], run)
                    self.assertEqual(inst.path("data/big.bin").read_bytes(), BIG)
                    self.assertEqual(self.archive_requests(before), [])
                else:
                    self.assertEqual(len(full), 1, run)
                    free, needed = int(full[0][2]), int(full[0][3])
                    self.assertLess(free, needed)
                    self.assertLess(needed, size - part // 2, "what is there is not counted")
                    self.assertEqual(self.archive_requests(before), [], "nothing was downloaded")
                    self.assertEqual(inst.version(), 1)


# Small files by the hundred: their bytes fit anywhere, the blocks they take do not.
SMALL = {f"data/many/f{n:04d}.dat": os.urandom(60) for n in range(600)}


class SmallFilesBeforeAStep(ReleaseCase):
    versions = [V1, dict(V1, **SMALL)]

    def test_many_small_files_are_refused_before_anything_is_written(self):
        inst = self.install(version=1, files=V1)
        if os.environ.get("QUARN_OWN_MOUNTS") != "1":
            self.skipTest("the installation's own file system needs a mount namespace of the "
                          "test (scripts/test)")
        # The whole installation on a file system with room for the step's bytes, and for
        # its download, but not for the blocks its files take (2.4 MB of 4 KiB blocks).
        copy = inst.root.parent / f"{inst.root.name}-copy"
        shutil.copytree(inst.root, copy, symlinks=True)
        used = sum(f.stat().st_size for f in copy.rglob("*") if f.is_file())
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={used + (1 << 20)}", "tmpfs",
                        str(inst.root)], check=True)
        self.addCleanup(unmount_below, inst.root.parent)
        subprocess.run(["cp", "-a", f"{copy}/.", f"{inst.root}/"], check=True)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        full = [m for line in run.log_lines() if (m := FREE_LINE.fullmatch(line))]
        self.assertEqual(len(full), 1, run)
        self.assertEqual(full[0][1], host_path(self.tools, inst.root))
        free, needed = int(full[0][2]), int(full[0][3])
        self.assertLess(free, needed)
        self.assertGreater(needed, 600 * 512, "counted in blocks, not in bytes")
        self.assertFalse(inst.path("data/many").exists(), "nothing was written")
        self.assertEqual(inst.game_files(), V1)
        self.assertEqual(inst.version(), 1)


if __name__ == "__main__":
    main()
