"""Update lists nobody but the publisher can write: the real launcher against nginx serving
a signed release, and the attacks of a server or anyone on the path, each of which must end
in "UPDATE_ERROR." with its reason in the log and nothing of the installation changed."""

import hashlib
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (STATEMENT, ReleaseCase, internal_txt, launchers_at_once,  # noqa: E402
                          main, publish, render_urlinfo, sign_statement,
                          small_file_systems_possible, statement_body, with_mounts)

V1 = {"data/a.txt": b"alpha 1\n", "Bin/client.bin": b"client 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": os.urandom(64 << 10)})


class SignedRelease(ReleaseCase):
    versions = [V1, V2, V3]

    def run_from(self, base, version, files, serial=None):
        """A run of an installation at `version` whose list comes from `base`; returns the
        installation, the run and the installation's state before it."""
        inst = self.install(version=version, files=files)
        inst.write("data/internal.txt", internal_txt({"DOWNLOADPATH": {"URLINFO": base}}))
        if serial is not None:
            inst.write("launcher/release.serial", f"{serial}\n")
        before = inst.state()
        return inst, inst.run(), before

    def assertRefused(self, inst, run, before, reason, statuses=("READY_UPDATE.",)):
        self.assertEqual(run.statuses(), [*statuses, "UPDATE_ERROR."], run)
        self.assertTrue(run.logged_start(reason), f"no log line starts with {reason!r}; {run}")
        self.assertFalse(run.logged("extract start"), run)
        self.assertEqual(run.values("setActionsEnabled"), ["0"])
        self.assertEqual(inst.state(), before, "the installation changed")
        self.assertNotIn("step_0002.zip", inst.update_files())

    def genuine_statement(self):
        return self.release.statement_path().read_text(encoding="utf-8")

    def test_signed_road_records_the_serial_and_runs_again(self):
        serial, _ = self.release.statement_times()
        inst = self.install(version=1, files=V1)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.serial(), serial)
        self.assertTrue(run.logged(f"release statement accepted : serial {serial}"), run)
        # The same release again (equal serial): nothing to do, and still accepted.
        again = inst.run()
        self.assertEqual(again.statuses(), ["READY_UPDATE.", "UPDATE_COMPLETE."], again)

    def test_links_in_the_download_folder_are_replaced_not_written_through(self):
        # Whoever may write launcher/update must not have a step's archive written over a
        # file outside the installation.
        if self.tools.windows:
            self.skipTest("Wine shows a Unix link as the file it points to, not as a link")
        inst = self.install(version=1, files=V1)
        outside = {name: inst.root.parent / f"outside-{name}" for name in ("step_0002.zip",
                                                                           "step_0003.zip")}
        inst.path("launcher/update").mkdir(parents=True)
        for name, target in outside.items():
            target.write_bytes(b"someone else's")
            inst.path(f"launcher/update/{name}").symlink_to(target)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.game_files(), V3)
        for target in outside.values():
            self.assertEqual(target.read_bytes(), b"someone else's")

    def test_lists_not_signed_as_they_are_are_refused(self):
        # Stops arbitrary installation: the list is bound to the publisher's statement.
        steps = self.release.steps()
        replay = dict(steps[0], version="999")  # a genuine old step listed as version 999
        # Mix and match: step 2 named with step 1's genuine archive, torrent and check value.
        tampered = [dict(s) for s in steps]
        tampered[1].update({k: steps[0][k] for k in ("torrenturl", "fileurl", "validation")})
        serial, expires = self.release.statement_times()
        cases = {
            # name: (installed version, files, list, statement served beside it)
            "version-999 replay": (3, V3, render_urlinfo(steps + [replay]),
                                   self.genuine_statement(),
                                   "urlinfo_new.ini refused : urlinfo_new.ini differs"),
            "tampered list": (1, V1, render_urlinfo(tampered), self.genuine_statement(),
                              "urlinfo_new.ini refused : urlinfo_new.ini differs"),
            "missing statement": (1, V1, render_urlinfo(steps), None,
                                  "release statement refused : release.sig could not be"),
            "altered statement": (1, V1, render_urlinfo(steps),
                                         self.genuine_statement().replace("serial ", "serial 1"),
                                         "release statement refused : the signature does not"),
            # Stops indefinite freeze: a statement is only good until its expiry.
            "expired statement": (1, V1, render_urlinfo(steps), sign_statement(
                self.tools, statement_body(self.release.www, render_urlinfo(steps).encode(),
                                           serial, int(time.time()) - 60)),
                                  "release statement refused : expired at "),
        }

        def run_case(name):
            installed, files, text, statement = cases[name][:4]
            base = self.release.put_urlinfo(name.replace(" ", "-"), text, resign=False)
            if statement is not None:
                self.release.put(f"variants/{name.replace(' ', '-')}/{STATEMENT}", statement)
            return self.run_from(base, installed, files)

        with ThreadPoolExecutor(launchers_at_once(self.tools, len(cases))) as pool:
            results = dict(zip(cases, pool.map(run_case, cases)))
        for name, (inst, run, before) in results.items():
            with self.subTest(name):
                self.assertRefused(inst, run, before, cases[name][4])
                self.assertIsNone(inst.serial())
                self.assertFalse(run.logged_start("Urlinfo torrent url : "), "list was read")

    def test_statement_older_than_the_last_accepted_is_refused(self):
        # Stops rollback: a genuine but older release once a newer one was accepted.
        serial, _ = self.release.statement_times()
        base = self.release.put_urlinfo("genuine", self.release.steps())
        inst, run, before = self.run_from(base, 1, V1, serial=serial + 1)
        self.assertRefused(inst, run, before,
                           f"release statement refused : serial {serial} is below the last "
                           f"one accepted, {serial + 1}")
        self.assertEqual(inst.serial(), serial + 1)

    def test_newer_statement_raises_the_recorded_serial(self):
        # The rollback floor rises: once a newer genuine release is accepted, the one
        # accepted before it can no longer be replayed.
        serial, _ = self.release.statement_times()
        base = self.release.put_urlinfo("genuine", self.release.steps())
        inst, run, _ = self.run_from(base, 1, V1, serial=serial - 5)
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.serial(), serial)

    def test_serial_record_that_is_damaged_refuses_the_release(self):
        # Taken for "no serial yet", a damaged record would let any older genuine release
        # back in (and be rewritten with its serial): only a missing file is a first run.
        def content(data):
            return lambda path: path.write_bytes(data)

        cases = {
            # name: (what is put there, why it is damaged)
            "garbage": (content(b"\x7fELF\x00\x01\x02"), "no serial number in it"),
            "empty": (content(b""), "no serial number in it"),
            "20 digits": (content(b"12345678901234567890\n"), "no serial number in it"),
            # Opened carelessly, a FIFO would hold the launcher for ever.
            "FIFO": (os.mkfifo, "not a plain file it can read"),
            "link to /dev/zero": (lambda path: path.symlink_to("/dev/zero"),
                                  "not a plain file it can read"),
            "folder": (os.mkdir, "not a plain file it can read"),
        }
        if self.tools.windows:  # Wine shows a Unix FIFO or link as what is behind it
            del cases["FIFO"], cases["link to /dev/zero"]

        def run_case(name):
            inst = self.install(version=1, files=V1)
            record = inst.path("launcher/release.serial")
            cases[name][0](record)
            kind = os.lstat(record).st_mode
            before = inst.state()
            return inst, inst.run(), before, kind

        with ThreadPoolExecutor(launchers_at_once(self.tools, len(cases))) as pool:
            results = dict(zip(cases, pool.map(run_case, cases)))
        for name, (inst, run, before, kind) in results.items():
            with self.subTest(name):
                self.assertRefused(inst, run, before,
                                   "release statement refused : launcher/release.serial is "
                                   f"damaged ({cases[name][1]}); remove it only if you trust "
                                   "the update server, otherwise reinstall the game")
                self.assertEqual(os.lstat(inst.path("launcher/release.serial")).st_mode, kind,
                                 "the record was replaced")

    def test_serial_that_cannot_be_recorded_refuses_the_release(self):
        # Without the record a later run could be handed an older release unnoticed.
        inst = self.install(version=1, files=V1)
        inst.path("launcher/update").mkdir(parents=True)
        if not small_file_systems_possible(inst):
            self.skipTest("no mount namespace here")
        # launcher/ read-only, its download folder not.
        read_only = ("mount --bind launcher/update launcher/update && "
                     "mount --rbind launcher launcher && mount -o remount,bind,ro launcher")
        before = inst.state()
        run = inst.run(prefix=with_mounts(inst, read_only))
        self.assertRefused(inst, run, before,
                           "release serial could not be recorded in launcher/release.serial : ")


class SwappedArchives(ReleaseCase):
    """Archives changed on the server under a genuine list and statement: each case has
    a release of its own, as it changes what the server serves."""
    versions = [V1, V2]

    def swap(self, new_bytes):
        """A release whose step 2 archive is new_bytes(old bytes), with a torrent of it."""
        release = self.ws.publish(self.versions)
        archive = release.archive(2)
        archive.write_bytes(new_bytes(archive.read_bytes()))
        torrent = release.torrent(2)
        torrent.unlink()
        publish(self.tools, "torrent", "--out", torrent, "--seed",
                f"{release.url}/pds/{release.step(2)['fileurl']}", archive)
        return release, self.ws.serve(release)

    def split_torrent(self):
        """A release whose step 2 torrent holds the archive's bytes as two files: the
        stated size, but files of its own choosing in the download folder."""
        release = self.ws.publish(self.versions)
        data = release.archive(2).read_bytes()
        piece = 16384
        info = {"name": release.archive(2).name, "piece length": piece,
                "pieces": b"".join(hashlib.sha1(data[i:i + piece]).digest()
                                   for i in range(0, len(data), piece)),
                "files": [{"length": len(data) // 2, "path": ["part1"]},
                          {"length": len(data) - len(data) // 2, "path": ["part2"]}]}
        release.torrent(2).write_bytes(bencode({"info": info}))
        return release, self.ws.serve(release)

    def run_on(self, server):
        inst = self.ws.installation([server.url], 1, V1)
        before = inst.state()
        return inst, inst.run(), before

    def assertUnchanged(self, inst, before, release):
        # The statement itself is genuine: its serial is recorded, and nothing else.
        after = inst.state()
        serial = after.pop("launcher/release.serial", None)
        self.assertEqual(after, before, "the installation changed")
        self.assertEqual(serial, f"{release.statement_times()[0]}\n".encode())

    def test_archives_other_than_stated_are_refused(self):
        def flipped(data):  # the right size, other bytes
            middle = len(data) // 2
            return data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:]

        cases = {
            # Stops arbitrary installation (a mirror's own archive): refused before extracting.
            "swapped archive of the right size": (
                lambda: self.swap(flipped), ["DOWNLOADING.", "ARRANGEMENT."],
                "archive refused before extracting : SHA-256 "),
            # Stops endless data: the torrent would fetch more than stated, so nothing of
            # it is fetched.
            "too-long download": (
                lambda: self.swap(lambda data: data + os.urandom(1 << 20)), ["DOWNLOADING."],
                "update step refused : its torrent holds "),
            # The stated size, spread over files of the server's choosing.
            "torrent of other files": (
                self.split_torrent, ["DOWNLOADING."],
                "update step refused : its torrent holds other files than the archive"),
        }
        served = {name: cases[name][0]() for name in cases}
        with ThreadPoolExecutor(launchers_at_once(self.tools, len(cases))) as pool:
            results = dict(zip(cases, pool.map(lambda name: self.run_on(served[name][1]), cases)))
        for name, (inst, run, before) in results.items():
            with self.subTest(name):
                statuses, reason = cases[name][1:]
                self.assertEqual(run.statuses(), ["READY_UPDATE.", *statuses, "UPDATE_ERROR."],
                                 run)
                self.assertTrue(run.logged_start(reason), f"no {reason!r}; {run}")
                self.assertFalse(run.logged("extract start"), run)
                self.assertUnchanged(inst, before, served[name][0])
                self.assertNotIn("step_0002.zip", inst.update_files())
                archive_requests = [p for p in served[name][1].paths() if p.endswith(".zip")]
                if name != "swapped archive of the right size":
                    self.assertEqual(archive_requests, [])


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(map(bencode, value)) + b"e"
    return b"d" + b"".join(bencode(k) + bencode(value[k]) for k in sorted(value)) + b"e"


if __name__ == "__main__":
    main()
