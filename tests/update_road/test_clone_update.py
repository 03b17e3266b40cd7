"""The installation's quarn.exe kept equal to the server's verified copy, checked against
the clone list launcher/clone/launcher.cfg that the release ships."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, internal_txt, main  # noqa: E402

EXE_1 = b"\x7fELF quarn.exe of version 1\n"
EXE_2 = b"\x7fELF quarn.exe of version 2\n"
V1 = {"quarn.exe": EXE_1, "data/a.txt": b"alpha\n"}
V2 = dict(V1, **{"quarn.exe": EXE_2})

SERVER_COPY = "/Update/Files_2/pure/quarn.exe"
CLONE_LIST = "launcher/clone/launcher.cfg"
REFUSED = "launcher/clone_refused.txt"
REPORTS = ("writeLog", "writeLogW", "setProgressText", "setItemProgress", "setTotalProgress",
           "setDownloadRate", "setStatus", "showMessage")


class CloneUpdate(ReleaseCase):
    versions = [V1, V2]

    def setUp(self):
        self.clone_list = (self.release.www / "pds/Real" / CLONE_LIST).read_bytes()
        self.before = len(self.server.requests())

    def installed(self, exe):
        """An installation at the latest version (so the update itself fetches nothing)
        with the release's clone list and the given local quarn.exe (None: none)."""
        inst = self.install(version=2, files={"data/a.txt": b"alpha\n", CLONE_LIST: self.clone_list})
        if exe is not None:
            inst.write("quarn.exe", exe)
        return inst

    def clone_requests(self):
        return [p for p in self.server.paths()[self.before:] if p == SERVER_COPY]

    def clone_statuses(self):
        """The status of each request for the server's copy since the last call."""
        requests = self.server.requests()
        statuses = [status for _, path, status in requests[self.before:] if path == SERVER_COPY]
        self.before = len(requests)
        return statuses

    def tampered(self):
        """Serves a quarn.exe that does not match the clone list until the test ends."""
        served = self.release.www / SERVER_COPY.lstrip("/")
        original = served.read_bytes()
        self.addCleanup(served.write_bytes, original)
        served.write_bytes(b"tampered quarn.exe\n")
        return served

    def assertCompleted(self, run):
        """The update went on to its end, and the clone update before it told the UI
        nothing: no call reports anything before the next task's first one, and no log line
        names the file."""
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "UPDATE_COMPLETE."], run)
        first = next(i for i, line in enumerate(run.lines) if line.startswith("setActionsEnabled"))
        early = [line for line in run.lines[:first] if line.split(" ", 1)[0] in REPORTS]
        self.assertEqual(early, [], run)
        self.assertEqual([line for line in run.log_lines() if "quarn.exe" in line], [], run)
        self.assertNotIn("quarn.exe", run.values("setProgressText"), run)

    def test_matching_copy_is_left_alone_without_a_request(self):
        inst = self.installed(EXE_2)
        self.assertCompleted(inst.run())
        self.assertEqual(self.clone_requests(), [])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_2)

    def test_stale_or_missing_copy_is_replaced_by_the_server_copy(self):
        # The replaced file's mode stays (made writable for its owner first); a new one
        # gets what a download gets.
        umask = os.umask(0)
        os.umask(umask)
        for name, exe, mode, kept in [("stale", EXE_1, 0o644, 0o644),
                                      ("executable", EXE_1, 0o755, 0o755),
                                      ("read-only", EXE_1, 0o444, 0o644),
                                      ("missing", None, None, 0o666 & ~umask)]:
            with self.subTest(name):
                self.before = len(self.server.requests())
                inst = self.installed(exe)
                if mode is not None:
                    os.chmod(inst.path("quarn.exe"), mode)
                run = inst.run()
                self.assertCompleted(run)
                self.assertEqual(self.clone_requests(), [SERVER_COPY])
                self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_2)
                mode_now = inst.path("quarn.exe").stat().st_mode & 0o7777
                if self.tools.windows:
                    # Windows keeps no mode, only the read-only attribute (Wine shows it as
                    # the owner's write bit): the copy is left writable.
                    self.assertTrue(mode_now & 0o200, oct(mode_now))
                else:
                    self.assertEqual(oct(mode_now), oct(kept))
                self.assertFalse(inst.path("quarn.exe.temp").exists())

    def test_server_copy_that_fails_its_check_is_not_installed(self):
        served = self.release.www / SERVER_COPY.lstrip("/")
        original = served.read_bytes()
        served.write_bytes(b"tampered quarn.exe\n")
        try:
            inst = self.installed(EXE_1)
            self.assertCompleted(inst.run())
        finally:
            served.write_bytes(original)
        self.assertEqual(self.clone_requests(), [SERVER_COPY])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)
        self.assertFalse(inst.path("quarn.exe.temp").exists())

    def test_without_a_usable_check_value_nothing_is_fetched(self):
        lists = {
            "no clone list": None,
            "no /quarn.exe entry": self.clone_list.replace(b'name="/quarn.exe"',
                                                           b'name="quarn.exe"'),
            "check value of another key": re.sub(rb'check="[^"]*"', b'check="QUJDRA=="',
                                                 self.clone_list),
        }
        for name, clone_list in lists.items():
            with self.subTest(name):
                self.before = len(self.server.requests())
                inst = self.installed(EXE_1)
                if clone_list is None:
                    inst.path(CLONE_LIST).unlink()
                else:
                    inst.write(CLONE_LIST, clone_list)
                run = inst.run()
                self.assertCompleted(run)
                self.assertEqual(self.clone_requests(), [])
                self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)

    def test_refused_server_copy_costs_only_a_header_until_it_or_its_check_value_changes(self):
        served = self.tampered()
        inst = self.installed(EXE_1)
        self.clone_statuses()
        self.assertCompleted(inst.run())
        self.assertEqual(self.clone_statuses(), [200])
        self.assertTrue(inst.path(REFUSED).is_file())
        for start in range(2):
            run = inst.run()
            self.assertCompleted(run)
            self.assertEqual(self.clone_statuses(), [304])  # no body
            self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)
            self.assertFalse(inst.path("quarn.exe.temp").exists())
        # Another copy on the server is fetched again (and refused again).
        served.write_bytes(b"tampered quarn.exe, once more\n")
        self.assertCompleted(inst.run())
        self.assertEqual(self.clone_statuses(), [200])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)
        # A new check value forgets what the last one refused: the same copy, now matching
        # it, is fetched whole and installed.
        check = self.release.check_value(served).encode()
        inst.write(CLONE_LIST, re.sub(rb'check="[^"]*"', b'check="' + check + b'"',
                                      self.clone_list))
        self.assertCompleted(inst.run())
        self.assertEqual(self.clone_statuses(), [200])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), served.read_bytes())
        self.assertFalse(inst.path(REFUSED).exists())

    def test_server_that_ignores_the_conditions_is_fetched_every_time(self):
        self.tampered()
        self.ws.stop(self.server)
        ignoring = None
        try:
            ignoring = self.ws.serve(self.release, "etag off; if_modified_since off;")
            inst = self.installed(EXE_1)
            self.before = len(ignoring.requests())
            for start in range(2):
                run = inst.run()
                self.assertCompleted(run)
                self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)
            self.assertEqual([status for _, path, status in ignoring.requests()[self.before:]
                              if path == SERVER_COPY], [200, 200])
        finally:
            if ignoring:
                self.ws.stop(ignoring)
            type(self).server = self.ws.serve(self.release)

    def test_server_copy_larger_than_allowed_is_refused_before_its_body(self):
        served = self.release.www / SERVER_COPY.lstrip("/")
        original = served.read_bytes()
        with open(served, "r+b") as huge:  # sparse: nothing of it is on the disk
            huge.truncate(1 << 30)
        try:
            inst = self.installed(EXE_1)
            run = inst.run()
        finally:
            served.write_bytes(original)
        self.assertCompleted(run)  # the refusal is not logged either
        self.assertEqual(self.clone_requests(), [SERVER_COPY])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)
        self.assertEqual(sorted(p.name for p in inst.root.iterdir() if "quarn" in p.name),
                         ["quarn.exe"])

    def test_switched_off_reads_and_fetches_nothing(self):
        inst = self.installed(EXE_1)
        inst.write("data/internal.txt", internal_txt({"LAUNCHER_UPDATE": {"USE": "0"}}))
        run = inst.run()
        self.assertCompleted(run)
        self.assertEqual(self.clone_requests(), [])
        self.assertEqual(inst.path("quarn.exe").read_bytes(), EXE_1)


if __name__ == "__main__":
    main()
