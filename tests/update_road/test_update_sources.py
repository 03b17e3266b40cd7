"""Where the update comes from: the second server when the first is down, the local web
seed of data/internal.txt, and what the launcher does with a list or an archive that is bad
although the server delivered it."""

import io
import os
import re
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (ReleaseCase, free_port, internal_txt, main,  # noqa: E402
                          small_file_systems_possible, with_mounts)

V1 = {"data/a.txt": b"alpha 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})


def internal(**sections):
    return internal_txt(sections)


class ServerFallback(ReleaseCase):
    # Servers made before release statements, with the launcher built for them.
    signed = False
    versions = [V1, V2]

    def test_second_server_serves_when_the_first_is_down(self):
        down = f"http://127.0.0.1:{free_port()}"
        before = len(self.server.requests())
        inst = self.install(version=1, files=V1, servers=[down, self.server.url])
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.game_files(), V2)
        served = [p for _, p, status in self.server.requests()[before:] if status == 200]
        self.assertIn("/Update/Files/pure/urlinfo_new.ini", served)
        self.assertIn("/pds/torrents/step_0002.torrent", served)

    def test_both_servers_down_end_before_the_update_procedure(self):
        down = [f"http://127.0.0.1:{free_port()}", f"http://127.0.0.1:{free_port()}"]
        inst = self.install(version=1, files=V1, servers=down)
        run = inst.run()
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "UPDATE_ERROR."], run)
        for server in down:
            self.assertTrue(run.logged_start(
                f"download failed : {server}/Update/Files/pure/urlinfo_new.ini : connection refused"),
                run)
        self.assertTrue(run.logged("urlinfo_new.ini could not be downloaded from either address"))
        # The update procedure would have logged a step and counted its steps.
        self.assertFalse(run.logged("-----------------------------------------------------"))
        self.assertEqual(run.values("setProgressText"), [])
        self.assertEqual(run.values("setActionsEnabled"), ["0"])
        self.assertEqual(inst.version(), 1)

    def test_junk_list_served_as_200_is_an_error(self):
        for name, junk in [("html", "<html><body>maintenance</body></html>\n"),
                           ("huge-index", "[updateinfo]\nupdateindex=100001\n")]:
            with self.subTest(name):
                base = self.release.put_urlinfo(name, junk)
                inst = self.install(version=1, files=V1)
                inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
                run = inst.run()
                self.assertEqual(run.statuses(), ["READY_UPDATE.", "UPDATE_ERROR."], run)
                self.assertTrue(run.logged_start("urlinfo_new.ini is not a readable update list : "), run)
                self.assertEqual(inst.update_files(), [], "the downloaded copy is deleted")
                self.assertEqual(inst.version(), 1)


class LocalWebSeed(ReleaseCase):
    versions = [V1, V2]

    def test_download_override_is_the_only_web_seed(self):
        # The release's own seed no longer has the archive; only the mirror named in
        # data/internal.txt does (with the .torrent below it, which DOWNLOAD also moves).
        step = self.release.step(2)
        archive = self.release.archive(2).read_bytes()
        self.release.put("mirror/" + step["fileurl"], archive)
        self.release.put("mirror/" + step["torrenturl"], self.release.torrent(2).read_bytes())
        self.release.archive(2).unlink()
        before = len(self.server.requests())

        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt",
                   internal(DOWNLOADPATH={"DOWNLOAD": f"{self.server.url}/mirror"}))
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.version(), 2)
        self.assertEqual(inst.path("data/b.txt").read_bytes(), V2["data/b.txt"])
        paths = self.server.paths()[before:]
        self.assertIn("/mirror/" + step["torrenturl"], paths)
        self.assertIn("/mirror/" + step["fileurl"], paths)
        self.assertFalse([p for p in paths if p.startswith("/pds/")], paths)


def corrupt_second_entry(files):
    """A stored ZIP of `files` whose last entry's data is damaged (its CRC no longer
    matches), so an extraction fails part way, after the first entries were written."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    data = bytearray(buffer.getvalue())
    last = list(files.values())[-1]
    at = data.rindex(last)
    data[at] ^= 0xFF
    return bytes(data)


class FailedExtraction(ReleaseCase):
    versions = [V1, V2]

    def test_archive_that_cannot_be_written_ends_the_download(self):
        # The library stops such a torrent with an error; waiting for it to finish would
        # hold the launcher at "DOWNLOADING." for ever.
        inst = self.install(version=1, files=V1)
        inst.path("launcher/update/step_0002.zip").mkdir(parents=True)
        run = inst.run()
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "UPDATE_ERROR."], run)
        self.assertTrue(run.logged("torrent stopped with an error"), run)
        self.assertEqual(inst.version(), 1)
        self.assertTrue(inst.path("launcher/update/step_0002.zip").is_dir())
        self.assertIn("step_0002.torrent", inst.update_files())

    def test_a_version_that_cannot_be_recorded_is_logged(self):
        inst = self.install(files=V1)
        inst.path("launcher/version.cfg").mkdir()  # a folder where the file belongs
        run = inst.run()
        # Up to date files with version 0 recorded would make every run apply every step.
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertEqual(run.statuses().count("EXTRACTING"), 1, "no step after the failed one")
        self.assertTrue(run.logged(
            "version 1 could not be recorded in launcher/version.cfg : Is a directory"), run)
        self.assertEqual(run.values("setActionsEnabled"), ["0"])
        self.assertIn("step_0001.zip", inst.update_files(), "kept for the next run")

    def test_missing_archive_library_fails_the_verified_step(self):
        inst = self.install(version=1, files=V1)
        inst.archive_library.unlink()
        run = inst.run()
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "ARRANGEMENT.",
                                          "UPDATE_ERROR."], run)
        self.assertTrue(run.logged("archive library could not be loaded"), run)
        self.assertEqual(inst.version(), 1)

    def test_partly_extracted_step_is_not_recorded(self):
        files = {"data/first.txt": b"written before the damage\n",
                 "data/second.txt": b"this entry's data is damaged\n" * 20}
        self.release.republish_step(2, corrupt_second_entry(files))
        inst = self.install(version=1, files=V1)
        run = inst.run()
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "ARRANGEMENT.",
                                          "EXTRACTING", "UPDATE_ERROR."], run)
        self.assertFalse(run.logged("extract complete"))
        self.assertTrue(run.logged_start("extraction did not extract every entry of "), run)
        self.assertEqual(inst.version(), 1)
        self.assertIn("step_0002.zip", inst.update_files(), "kept for the next run")
        self.assertFalse(inst.path("data/second.txt").exists())
        self.assertEqual(run.values("setActionsEnabled"), ["0"])


# launcher/update on a file system of its own, 64 KiB in all.
SMALL_DISK = "mount -t tmpfs -o size=64k tmpfs launcher/update"


class FullDisk(ReleaseCase):
    # Random bytes do not compress: the step's archive is about 512 KiB.
    versions = [V1, dict(V1, **{"data/big.bin": os.urandom(512 << 10)})]

    def test_a_step_larger_than_the_free_space_fails_before_it_downloads(self):
        inst = self.install(version=1, files=V1)
        inst.path("launcher/update").mkdir(parents=True)
        if not small_file_systems_possible(inst):
            self.skipTest("no mount namespace for a small file system here")
        before = len(self.server.requests())
        run = inst.run(prefix=with_mounts(inst, SMALL_DISK))
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "UPDATE_ERROR."], run)
        full = [m for line in run.log_lines() if (m := re.fullmatch(
            r"not enough disk space : (.+) : (\d+) bytes free, (\d+) bytes needed", line))]
        self.assertEqual(len(full), 1, run)
        self.assertEqual(full[0][1], inst.named("launcher/update"))
        self.assertLess(int(full[0][2]), 64 << 10)
        self.assertEqual(int(full[0][3]), self.release.archive(2).stat().st_size)
        self.assertFalse(run.logged_start("torrent stopped"), run)
        archive = [p for p in self.server.paths()[before:] if p.endswith("step_0002.zip")]
        self.assertEqual(archive, [], "nothing was downloaded")
        self.assertEqual(inst.version(), 1)


class FullDiskList(ReleaseCase):
    versions = [V1, V2]

    def test_a_list_that_does_not_fit_is_an_error_that_says_why(self):
        inst = self.install(version=1, files=V1)
        inst.path("launcher/update").mkdir(parents=True)
        # The small file system, filled up before the launcher starts.
        full = SMALL_DISK + " && { cat /dev/zero > launcher/update/filler 2>/dev/null; true; }"
        if not small_file_systems_possible(inst):
            self.skipTest("no mount namespace for a small file system here")
        run = inst.run(prefix=with_mounts(inst, full))
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "UPDATE_ERROR."], run)
        size = self.release.urlinfo_path().stat().st_size
        local = inst.named("launcher/update/urlinfo_new.ini")
        self.assertTrue(run.logged(
            f"download failed : {self.server.url}/Update/Files/pure/urlinfo_new.ini : "
            f"not enough disk space : {local} : 0 bytes free, {size} bytes needed"), run)
        self.assertEqual(inst.version(), 1)


if __name__ == "__main__":
    main()
