"""The update road through the real launcher: a published release served by nginx, an
installation updating from it, and what the UI is told on the way.

Each TestCase class is one ctest test (CMakeLists.txt), so the groups run side by side."""

import base64
import os
import re
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, internal_txt, launchers_at_once, main  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n", "Bin/client.bin": b"client 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": b"gamma 3\n"})

ROAD_STATUSES = ["READY_UPDATE."] + ["DOWNLOADING.", "ARRANGEMENT.", "EXTRACTING"] * 2 + [
    "UPDATE_COMPLETE."]


def internal(**sections):
    return internal_txt(sections)


class RoadCase(ReleaseCase):
    versions = [V1, V2, V3]

    def assertRun(self, run, statuses):
        self.assertEqual(run.statuses(), statuses, run)

    def assertLoggedStart(self, run, prefix):
        self.assertTrue(run.logged_start(prefix), f"no log line starts with {prefix!r}; {run}")


class FullRoad(RoadCase):
    def test_version_1_to_3(self):
        before = len(self.server.requests())
        inst = self.install(version=1, files=V1)
        run = inst.run()
        self.assertRun(run, ROAD_STATUSES)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.version(), 3)
        self.assertEqual(inst.update_files(), [], "archives and .torrent files are deleted")

        # Total progress never falls and passes through both halves of both steps; the
        # extraction's item bar runs up to 100000 of 100000.
        total = run.pairs("setTotalProgress")
        self.assertEqual(total[-1], (1, 1))
        steps = total[:-1]
        self.assertTrue(all(t == 200 for _, t in steps), steps)
        done = [d for d, _ in steps]
        self.assertEqual(done, sorted(done), "total progress went back")
        for mark in (50, 100, 150, 200):
            self.assertIn(mark, done)
        self.assertIn((100000, 100000), run.pairs("setItemProgress"))
        self.assertEqual(run.values("setProgressText"), ["2 / 2"])

        # The actions: off while updating, on once at the very end.
        self.assertEqual(run.values("setActionsEnabled"), ["0", "1"])
        calls = [line for line in run.lines if not line.startswith(("setItem", "setTotal"))]
        end = calls.index("setStatus UPDATE_COMPLETE.")
        self.assertEqual(calls[end - 2:end], ["setProgressText 2 / 2", "setActionsEnabled 1"])
        # Only steps 2 and 3 were fetched.
        fetched = [p for p in self.server.paths()[before:] if p.startswith("/pds/torrents/")]
        self.assertEqual(fetched, ["/pds/torrents/step_0002.torrent",
                                   "/pds/torrents/step_0003.torrent"])

    def test_fresh_installation_applies_every_step(self):
        inst = self.install()  # neither version.cfg nor update.2nd
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(run.statuses().count("EXTRACTING"), 3)
        self.assertEqual(run.values("setProgressText"), ["3 / 3"])
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.version(), 3)

    def test_modes_of_changed_files_survive_the_update(self):
        client = "Bin/x64/QuarnMain.exe"
        versions = [{client: b"client 1\n", "data/a.txt": b"alpha 1\n"},
                    {client: b"client 2\n", "data/a.txt": b"alpha 1\n"}]
        release = self.ws.publish(versions, modes={client: 0o755})
        server = self.ws.serve(release)
        # As a faulty update left it: the old client without its executable bit.
        inst = self.ws.installation([server.url], version=1, files=versions[0])
        os.chmod(inst.path(client), 0o644)
        os.chmod(inst.path("data/a.txt"), 0o640)
        self.assertEqual(inst.run().statuses()[-1], "UPDATE_COMPLETE.")
        self.assertEqual(inst.game_files(), versions[1])
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(oct(inst.path(client).stat().st_mode & 0o7777), oct(0o755 & ~umask))
        self.assertEqual(oct(inst.path("data/a.txt").stat().st_mode & 0o7777), oct(0o640))

    def test_update_refused_by_the_ui_changes_nothing(self):
        # The UI is asked only when the installation is older than every listed step.
        base = self.release.put_urlinfo("from-two", self.release.steps()[1:])
        before = len(self.server.requests())
        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
        process = inst.start(env={"RECORDING_UI_CHECKSTATE0": "1"})
        # No status follows a refusal: the UI's message is the end of the road.
        self.assertTrue(process.wait_for(lambda lines: "showMessage 1 -> 0" in lines),
                        process.lines())
        process.kill()
        lines = process.lines()
        self.assertIn("checkState 0 -> 1", lines)
        self.assertEqual([line for line in lines if line.startswith("setStatus")],
                         ["setStatus READY_UPDATE."])
        self.assertEqual(inst.version(), 1)
        self.assertEqual([p for p in self.server.paths()[before:] if p.startswith("/pds/")], [])

    def test_latest_version_installed_downloads_nothing(self):
        before = len(self.server.requests())
        inst = self.install(version=3, files=V3)
        run = inst.run()
        self.assertRun(run, ["READY_UPDATE.", "UPDATE_COMPLETE."])
        self.assertEqual(run.values("setActionsEnabled"), ["0", "1"])
        self.assertEqual(run.values("setProgressText"), [])  # no step left to count
        self.assertEqual(run.pairs("setTotalProgress")[-1], (1, 1))
        later = [p for p in self.server.paths()[before:] if p.startswith("/pds/")]
        self.assertEqual(later, [])
        self.assertEqual(inst.game_files(), V3)


class StepCounting(RoadCase):
    versions = [V1, V2, V3, dict(V3, **{"data/d.txt": b"4\n"}), dict(V3, **{"data/e.txt": b"5\n"})]

    def test_steps_above_the_installed_one_are_counted(self):
        # Entries 3, 4 and 5 only, version 3 installed: two steps, numbered 1 and 2.
        steps = [s for s in self.release.steps() if int(s["version"]) >= 3]
        base = self.release.put_urlinfo("three-to-five", steps)
        inst = self.install(version=3, files=self.versions[2])
        inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
        run = inst.run()
        self.assertRun(run, ROAD_STATUSES)
        self.assertEqual(run.values("setProgressText"), ["2 / 2"])
        self.assertEqual(max(t for _, t in run.pairs("setTotalProgress")[:-1]), 200)
        self.assertEqual(inst.version(), 5)
        # Version 5 no longer has data/d.txt: the launcher removed it after the step.
        expected = dict(self.versions[4], **{
            "data/internal.txt": inst.path("data/internal.txt").read_bytes()})
        self.assertEqual(inst.game_files(), expected)

    def test_step_that_cannot_start_ends_the_run(self):
        # Step 2 applies; step 3 is broken as named. The end block counts 2 of 2 and
        # reports the error, with step 2 recorded.
        self.release.put("pds/torrents/junk.torrent", "<html>not a torrent</html>")
        cases = {
            # name: (change to step 3, statuses between step 2 and the error, why it failed)
            "torrent missing": ({"torrenturl": "torrents/missing.torrent"}, [],
                                "installed version 2 has not reached the latest version 3"),
            "torrent unusable": ({"torrenturl": "torrents/junk.torrent"}, ["DOWNLOADING."],
                                 "torrent could not be added : "),
            "archive without a name": ({"fileurl": "steps/"}, [],
                                       "no local file name in the step's addresses : "),
        }
        for name, (change, extra, reason) in cases.items():
            with self.subTest(name):
                steps = self.release.steps()[:3]
                steps[2].update(change)
                base = self.release.put_urlinfo(name.replace(" ", "-"), steps)
                inst = self.install(version=1, files=V1)
                inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
                run = inst.run()
                self.assertRun(run, ROAD_STATUSES[:4] + extra + ["UPDATE_ERROR."])
                self.assertEqual(inst.version(), 2)
                self.assertEqual(run.values("setActionsEnabled"), ["0"])
                self.assertLoggedStart(run, reason)
                if name == "torrent missing":
                    self.assertTrue(run.logged("torrents/missing.torrent torrent file download fail"))
                    self.assertTrue(any(re.fullmatch(r"download failed : http://.*/missing\.torrent"
                                                     r" : HTTP status 404", line)
                                        for line in run.log_lines()), run)
                    self.assertEqual(run.values("setProgressText"), ["2 / 2"])

    def test_backslash_in_an_archive_path_is_a_separator(self):
        steps = self.release.steps()[:3]
        steps[1]["fileurl"] = steps[1]["fileurl"].replace("/", "\\")
        base = self.release.put_urlinfo("backslash", steps)
        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
        run = inst.run()
        self.assertRun(run, ROAD_STATUSES)
        self.assertEqual(inst.version(), 3)
        self.assertEqual(inst.update_files(), [])

    def test_empty_list_without_a_version_is_an_error(self):
        base = self.release.put_urlinfo("empty", [])
        inst = self.install()
        inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
        run = inst.run()
        self.assertRun(run, ["READY_UPDATE.", "UPDATE_ERROR."])
        self.assertTrue(run.logged("the update list holds no step"), run)
        self.assertEqual(run.values("setActionsEnabled"), ["0"])
        self.assertIsNone(inst.version())


def lowercase_check_value(tools, archive):
    """A check value that decrypts to the archive's digest in lower-case hex."""
    digest = subprocess.run(["openssl", "dgst", "-sha1", "-r", str(archive)], capture_output=True,
                            text=True, check=True).stdout.split()[0].lower()
    cipher = subprocess.run(
        ["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", str(tools.public_key),
         "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha1",
         "-pkeyopt", "rsa_mgf1_md:sha1"], input=digest.encode(), capture_output=True,
        check=True).stdout
    return base64.b64encode(cipher).decode()


class CheckValueFailures(RoadCase):
    # The check-value codes as servers without release statements meet them.
    signed = False

    def test_each_failure_code(self):
        step2 = self.release.step(2)
        key_bytes = len(base64.b64decode(step2["validation"]))
        cases = {
            # code: how step 2 of the published list is damaged
            1: dict(step2, validation="!!!!-*-*"),
            2: dict(step2, validation=base64.b64encode(os.urandom(key_bytes)).decode()),
            # The torrent saves step_0002.zip; the list names another archive, which is
            # never there to be hashed.
            3: dict(step2, fileurl="steps/elsewhere.zip"),
            4: dict(step2, validation=lowercase_check_value(self.tools, self.release.archive(2))),
        }
        reasons = {
            1: "check value is not valid Base64",
            2: "check value cannot be decrypted with the check key",
            3: "archive cannot be read for its hash : ",
            4: "archive hash differs from the check value : ",
        }

        def run_case(code):
            base = self.release.put_urlinfo(f"code{code}", [self.release.step(1), cases[code]])
            inst = self.install(version=1, files=V1)
            inst.write("data/internal.txt", internal(DOWNLOADPATH={"URLINFO": base}))
            return inst, inst.run()

        with ThreadPoolExecutor(launchers_at_once(self.tools, len(cases))) as pool:
            results = dict(zip(cases, pool.map(run_case, cases)))
        for code, (inst, run) in results.items():
            with self.subTest(code=code):
                self.assertRun(run, ["READY_UPDATE.", "DOWNLOADING.", "ARRANGEMENT.",
                                     f"UPDATE_ERROR.code : {code}"])
                self.assertEqual(inst.version(), 1)
                left = inst.update_files()
                self.assertIn("step_0002.torrent", left)
                self.assertNotIn(cases[code]["fileurl"].split("/")[-1], left)
                self.assertEqual(run.values("setActionsEnabled"), ["0"])
                self.assertLoggedStart(run, reasons[code])
                self.assertFalse(run.logged("extract start"))
                self.assertEqual(set(inst.game_files()) - {"data/internal.txt"}, set(V1))


if __name__ == "__main__":
    main()
