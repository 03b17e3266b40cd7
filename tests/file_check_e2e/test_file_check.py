"""The file integrity check through the real launcher, the console UI's check action (and the
recording UI for exact calls), against a release served by nginx.

Each TestCase class is one ctest test (CMakeLists.txt), so the groups run side by side."""

import os
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_fixture  # noqa: E402
from check_fixture import (PACKED_LIST, CheckCase, crc_register, entry,  # noqa: E402
                           forge_crc, main, pack, records, run_console, serve_list)
from road_fixture import internal_txt  # noqa: E402

GAME = {
    "data/a.dat": b"alpha alpha alpha\n",
    "data/b.dat": b"beta\n",
    "data/empty.dat": b"",
    "data/sub/c.dat": b"gamma\n",
    "Bin/client.bin": b"client\n",
}

SIGNED = os.environ.get("RELEASE_SIGNATURE_REQUIRED", "ON") == "ON"  # the launcher's build
CHECKING = "Checking the installed files"
CHECK_DONE = "File check finished. Ready to play."
LIST_FAILED = "The file check failed."


def changed_byte(content):
    return bytes([content[0] ^ 0x01]) + content[1:]


class PublishedList(CheckCase):
    """The list the publisher made for the newest version, from the built-in address."""

    versions = [GAME]

    def test_intact_installation_is_good_and_the_list_is_removed(self):
        before = len(self.server.requests())
        inst = self.install()
        run = run_console(inst)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.statuses()[-2:], [CHECKING, CHECK_DONE], run)
        # data/empty.dat is listed with register 0xFFFFFFFF and size 0, and passes.
        listed = records((self.release.www / "Update/Files/pure/FileInfo.dat").read_bytes())
        self.assertEqual(listed["data/empty.dat"], (0xFFFFFFFF, 0))
        self.assertEqual(set(listed), set(GAME))
        self.assertEqual(run.check_logs(), ["total count : 0"], run)
        self.assertEqual(run.lines[-1], "result: complete (exit code 0)")
        self.assertIn("/Update/Files/pure/FileInfo.dat", self.server.paths()[before:])
        self.assertEqual(self.repairs_since(before), [])
        self.assertListGone(inst)
        self.assertEqual(inst.game_files(), GAME)

    def test_damage_is_found_and_repaired_from_the_repair_folder(self):
        files = dict(GAME)
        files["data/a.dat"] = changed_byte(GAME["data/a.dat"])  # same size
        files["data/b.dat"] = GAME["data/b.dat"] + b"more"
        del files["Bin/client.bin"]  # Bin/ stays, empty
        del files["data/sub/c.dat"]  # data/sub/ goes too
        inst = self.install(files)
        inst.path("Bin").mkdir(exist_ok=True)
        before = len(self.server.requests())
        run = run_console(inst)
        # One file could not be repaired: it is still damaged, so the check failed.
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.lines[-1], "result: the file check failed: 1 damaged files could "
                         "not be downloaded again, so they are still damaged. Check the files "
                         "again later; if it keeps happening, tell the game's support. "
                         "(exit code 1)")
        self.assertEqual(run.statuses()[-1], LIST_FAILED, run)
        logs = run.check_logs()
        found, repairs, total = logs[:4], logs[4:8], logs[8:]
        self.assertCountEqual(found, ["File crc error : data/a.dat",
                                      "File invalid size : data/b.dat",
                                      "File not found : Bin/client.bin",
                                      "File other error : data/sub/c.dat"], run)
        # Repairs follow in the order the files failed; a missing folder is not made.
        expected = {p: ("updafe fail : " if p == "data/sub/c.dat" else "file update : ") + p
                    for p in (line.split(" : ", 1)[1] for line in found)}
        self.assertEqual(repairs, [expected[line.split(" : ", 1)[1]] for line in found], run)
        self.assertEqual(total, ["total count : 4"])
        # Without its folder the file cannot be opened: nothing is requested for it.
        self.assertEqual(self.repairs_since(before), sorted(
            "/pds/Real/" + p for p in ("data/a.dat", "data/b.dat", "Bin/client.bin")))
        self.assertEqual(inst.game_files(), {p: c for p, c in GAME.items()
                                             if p != "data/sub/c.dat"})
        self.assertFalse(inst.path("data/sub").exists())
        self.assertListGone(inst)

        # Checked again, only the file without its folder is still bad.
        run = run_console(inst)
        self.assertEqual(run.check_logs(), ["File other error : data/sub/c.dat",
                                            "updafe fail : data/sub/c.dat",
                                            "total count : 1"], run)

    def test_list_not_downloadable_fails_the_check_and_gives_the_actions_back(self):
        inst = self.install(internal=serve_list(self.release, "no-list"))
        before = len(self.server.requests())
        run = run_console(inst)
        # The console UI ends only once the actions are enabled again after the end status.
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.statuses()[-2:], [CHECKING, LIST_FAILED], run)
        # The reason is the launcher's last line that gave a cause.
        self.assertEqual(run.lines[-1], "result: the file check failed: "
                         "file list could not be downloaded (exit code 1)")
        self.assertEqual(run.check_logs(), [])
        self.assertIn(("GET", "/variants/no-list/FileInfo.dat", 404),
                      self.server.requests()[before:])
        self.assertEqual(self.repairs_since(before), [])
        self.assertEqual(set(inst.game_files()), set(GAME) | {"data/internal.txt"})


class HandMadeLists(CheckCase):
    """Lists the publisher refuses to make, served from a folder of their own per case."""

    versions = [GAME]

    def check_with(self, name, unpacked, files=None, inst=None, complete=True):
        inst = inst or self.install_with(name, unpacked, files)
        before = len(self.server.requests())
        run = run_console(inst)
        self.assertEqual(run.returncode, 0 if complete else 1, run)
        self.assertEqual(run.statuses()[-1], CHECK_DONE if complete else LIST_FAILED, run)
        self.assertListGone(inst)
        return inst, run, self.repairs_since(before)

    def install_with(self, name, unpacked, files=None):
        # Every list ends with its end marker, as the publisher writes it.
        return self.install(files, internal=serve_list(self.release, name,
                                                       pack(unpacked + bytes(2))))

    def test_special_lists(self):
        a, damaged = GAME["data/a.dat"], changed_byte(GAME["data/a.dat"])
        with_damage = dict(GAME, **{"data/a.dat": damaged})
        cases = {
            # name: (unpacked list, installed files, check log, repaired files)
            # Its record then says size 0, which no copy of the file matches: the repair is
            # fetched and refused, and the file stays as it was.
            "listed-twice": (
                entry("data/a.dat", a) + entry("data/empty.dat", b"")
                + entry("data/a.dat", a) + entry("data/empty.dat", b""),
                GAME, ["File invalid size : data/a.dat",
                       f"repair refused : data/a.dat : the server sent {len(a)} bytes, the file "
                       "list states 0", "total count : 1"], ["/pds/Real/data/a.dat"]),
            "tha-folder": (
                entry("data/tha/a.dat", a) + entry("data\\sub\\c.dat", GAME["data/sub/c.dat"]),
                with_damage, ["File crc error : data/a.dat", "file update : data/a.dat",
                              "total count : 1"], ["/pds/Real/data/a.dat"]),
            "first-length-zero": (
                bytes(2) + entry("data/a.dat", a), with_damage, ["total count : 0"], []),
        }

        # One after the other: the server's log tells which repairs each run asked for.
        for name, (unpacked, files, logs, repaired) in cases.items():
            with self.subTest(name):
                refused = any(line.startswith("repair refused") for line in logs)
                inst, run, repairs = self.check_with(name, unpacked, files, complete=not refused)
                self.assertEqual(run.check_logs(), logs, run)
                self.assertEqual(repairs, repaired)
                expected = GAME if repaired else files
                self.assertEqual(inst.game_files(),
                                 dict(expected, **{"data/internal.txt": inst.path(
                                     "data/internal.txt").read_bytes()}))

    def test_lists_without_end_marker_or_with_a_trailer_are_checked(self):
        # Packed by tools other than ours: the list read up to the end of its bytes, and
        # whatever follows the final DEFLATE block left unread.
        damaged = changed_byte(GAME["data/a.dat"])
        unpacked = entry("data/a.dat", GAME["data/a.dat"]) + entry("data/b.dat", GAME["data/b.dat"])
        cases = {
            "no-end-marker": pack(unpacked),
            "trailer": pack(unpacked + bytes(2)) + b"\x00trailer\xff" * 100,
            "no-end-marker-and-trailer": pack(unpacked) + b"\x07",
        }
        for name, packed in cases.items():
            with self.subTest(name):
                inst = self.install(dict(GAME, **{"data/a.dat": damaged}),
                                    internal=serve_list(self.release, name, packed))
                before = len(self.server.requests())
                run = run_console(inst)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(run.statuses()[-1], CHECK_DONE, run)
                self.assertEqual(run.check_logs(), ["File crc error : data/a.dat",
                                                    "file update : data/a.dat",
                                                    "total count : 1"], run)
                self.assertEqual(self.repairs_since(before), ["/pds/Real/data/a.dat"])
                self.assertEqual(inst.path("data/a.dat").read_bytes(), GAME["data/a.dat"])
                self.assertListGone(inst)

    def test_names_in_the_code_page_of_a_korean_system(self):
        # Lists written on a Korean system name their files in CP949. A Windows launcher
        # reads them in its system's ANSI code page (Wine takes the system locale from the
        # Unix one), whatever its own code page; on Linux the names are UTF-8, so such a name
        # is no file anybody can check, and the check fails instead of passing it. The list
        # is made as the packer of the system's lists may make it: no end marker, and bytes
        # after its final block.
        name = "data/\ud55c\uae00.dat"
        damaged = changed_byte(GAME["data/a.dat"])
        unpacked = (entry(name.encode("cp949"), GAME["data/a.dat"])
                    + entry("data/b.dat", GAME["data/b.dat"]))
        inst = self.install(dict(GAME, **{name: damaged}),
                            internal=serve_list(self.release, "cp949",
                                                pack(unpacked) + b"\x00trailer"))
        korean = check_fixture.korean_system(self.ws.folder("locale"))
        if korean is None:
            self.skipTest("no Korean locale can be made here (localedef, ko_KR)")
        run = run_console(inst, env=korean)
        self.assertEqual(run.returncode, 1, run)
        if self.tools.windows:
            # Found damaged; its repair is not fetched, the release's manifest not listing
            # a file of that name.
            self.assertEqual(run.check_logs()[:1], ["File crc error : " + name], run)
        else:
            self.assertEqual(run.check_logs(), ["File bad entry : data/????.dat",
                                                "total count : 0"], run)
            self.assertEqual(run.statuses()[-1], LIST_FAILED, run)
            self.assertIn("1 files of the file list were not checked: their names are not "
                          "text of code page 65001. Tell the game's support.", run.logs(), run)
        self.assertEqual(inst.path(name).read_bytes(), damaged)
        self.assertListGone(inst)

    def test_names_leading_outside_touch_nothing_there(self):
        # Beside the installation: a file the list describes wrongly (examined, it would be
        # reported and downloaded over) and names of files that do not exist (examined, they
        # would be reported and created by their failed repair).
        outside = self.ws.folder("outside")
        (outside / "kept.dat").write_bytes(b"kept")
        wrong = dict(crc=crc_register(b"other"), size=4)
        hostile = [
            ("../outside-of-game.dat", None),
            ("a/../../beside.dat", None),
            (".tha/./tha-beside.dat", None),
            (str(outside / "kept.dat"), wrong),
            (str(outside / "made.dat"), wrong),
        ]
        unpacked = b"".join(entry(name, crc=1, size=1) if record is None
                            else entry(name, **record) for name, record in hostile)
        unpacked += entry("data/b.dat", GAME["data/b.dat"])
        before_outside = {p.name: p.stat() for p in outside.iterdir()}
        inst = self.install_with("hostile", unpacked)
        parent = inst.root.parent
        beside_before = sorted(p.name for p in parent.iterdir())

        inst, run, repairs = self.check_with("hostile", unpacked, inst=inst)
        self.assertEqual({p.name: p.stat() for p in outside.iterdir()}, before_outside)
        self.assertEqual((outside / "kept.dat").read_bytes(), b"kept")
        for name in ("outside-of-game.dat", "beside.dat", "tha-beside.dat"):
            self.assertFalse((parent / name).exists(), name)
        self.assertEqual(sorted(p.name for p in parent.iterdir()), beside_before)
        self.assertEqual(repairs, [])
        self.assertEqual(run.check_logs(), ["File bad entry : " + name for name, _ in hostile]
                         + ["total count : 0"], run)


class UnusableLists(CheckCase):
    """Lists served whole with status 200 that are not lists one can check against: the check
    fails with the reason in the log and examines and repairs nothing."""

    versions = [GAME]

    def test_junk_bomb_and_cut_lists_fail_the_check(self):
        whole = entry("data/a.dat", changed_byte(GAME["data/a.dat"]))
        deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
        # 128 KiB that unpacks to 128 MiB, twice the bound; made a piece at a time.
        zeros = bytes(1 << 20)
        bomb = b"".join(deflate.compress(zeros) for _ in range(128)) + deflate.flush()
        cases = {
            "maintenance-page": (b"<html><body>Down for maintenance</body></html>\n",
                                 "not a packed file list"),
            "bomb": (bytes(b ^ check_fixture.MASK[i] if i < 4 else b for i, b in enumerate(bomb[:8]))
                     + bomb[8:], "it unpacks to more than 67,108,864 bytes"),
            "entry-cut-short": (pack(whole[:-1]), "it ends inside an entry"),
        }
        for name, (packed, reason) in cases.items():
            with self.subTest(name):
                inst = self.install(internal=serve_list(self.release, name, packed))
                before = len(self.server.requests())
                started = time.monotonic()
                run = run_console(inst)
                self.assertLess(time.monotonic() - started, 30, run)
                self.assertEqual(run.returncode, 1, run)
                self.assertTrue(any(line.endswith(" : " + reason) for line in run.logs()), run)
                # The reason reaches the player on the result line too.
                self.assertTrue(run.lines[-1].startswith("result: the file check failed: "), run)
                self.assertTrue(run.lines[-1].endswith(f" : {reason} (exit code 1)"), run)
                self.assertEqual(run.check_logs(), [], run)
                self.assertEqual(self.repairs_since(before), [])
                self.assertListGone(inst)

    @unittest.skipIf(os.environ.get("RELEASE_SIGNATURE_REQUIRED") == "OFF",
                     "the launcher is built without release signatures")
    def test_list_other_than_the_statement_states_is_refused(self):
        # A server (or anyone on the path) cannot hand out a list of its own: it would
        # make the check "repair" files from wherever the list points.
        packed = pack(entry("data/a.dat", changed_byte(GAME["data/a.dat"])) + b"\x00\x00")
        inst = self.install(internal=serve_list(self.release, "unstated", packed, signed=False))
        before = len(self.server.requests())
        run = run_console(inst)
        self.assertEqual(run.returncode, 1, run)
        reason = "FileInfo.dat refused : FileInfo.dat differs from the statement"
        self.assertTrue(any(line.startswith(reason) for line in run.logs()), run)
        self.assertEqual(run.check_logs(), [], run)
        self.assertEqual(self.repairs_since(before), [])
        self.assertListGone(inst)


class LauncherOwnFiles(CheckCase):
    """Repairs that fail must leave a file as it was, above all the launcher's own: a library
    it has mapped, the settings every later run needs."""

    versions = [GAME]
    OWN = ("launcher/libAZMain.so", "launcher/libUI.so", "launcher/update.cfg")

    def test_failed_repairs_of_the_launchers_own_files_leave_them_whole(self):
        # Listed with a wrong CRC value; the repair folder has none of them (404).
        unpacked = b"".join(entry(name, crc=1, size=7) for name in self.OWN)
        inst = self.install(internal=serve_list(self.release, "own-files", pack(unpacked + bytes(2))))
        before = {name: (inst.path(name).read_bytes(), inst.path(name).stat().st_mode)
                  for name in self.OWN}
        # A signed release's manifest does not list them: they are not even fetched.
        repair = ("repair refused : {} : the publisher's manifest does not list it" if SIGNED
                  else "updafe fail : {}")
        for attempt in ("first run", "next run"):
            with self.subTest(attempt):
                run = run_console(inst)
                # The update still runs and the check ends; only the repairs failed.
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(run.statuses()[-2:],
                                 [CHECKING, LIST_FAILED], run)
                self.assertEqual(sorted(run.check_logs()), sorted(
                    [f"File invalid size : {name}" for name in self.OWN]
                    + [repair.format(name) for name in self.OWN] + ["total count : 3"]), run)
                for name in self.OWN:
                    self.assertEqual((inst.path(name).read_bytes(), inst.path(name).stat().st_mode),
                                     before[name], name)
                    self.assertFalse(inst.path(name + ".part").exists(), name)
                self.assertFalse(inst.path("launcher/launcher.RPT").exists())

    def test_repair_larger_than_its_listed_size_is_refused(self):
        # The server's data/b.dat is 5 bytes; the list says 3.
        unpacked = entry("data/b.dat", crc=1, size=3) + entry("data/a.dat", GAME["data/a.dat"])
        inst = self.install(internal=serve_list(self.release, "short-size", pack(unpacked + bytes(2))))
        inst.path("data/b.dat").write_bytes(b"old")
        run = run_console(inst)
        self.assertEqual(run.returncode, 1, run)
        if SIGNED:
            # Bound by the manifest's 5 bytes, then refused for the list's 3.
            self.assertIn("repair refused : data/b.dat : the server sent 5 bytes, the file list "
                          "states 3", run.check_logs(), run)
        else:
            self.assertIn("updafe fail : data/b.dat", run.check_logs(), run)
            self.assertIn(f"download failed : {self.server.url}/pds/Real/data/b.dat : "
                          "larger than the 3 bytes allowed", run.logs(), run)
        self.assertEqual(inst.path("data/b.dat").read_bytes(), b"old")

    def test_list_larger_than_any_real_one_is_refused_before_its_body(self):
        # 1 GiB announced (a sparse file: nothing of it is on the disk).
        inst = self.install(internal=serve_list(self.release, "huge-list", b""))
        with open(self.release.www / "variants/huge-list/FileInfo.dat", "r+b") as huge:
            huge.truncate(1 << 30)
        run = run_console(inst)
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.statuses()[-1], LIST_FAILED, run)
        self.assertTrue(any(line.endswith("/variants/huge-list/FileInfo.dat : larger than the "
                                          "67108864 bytes allowed") for line in run.logs()), run)
        self.assertFalse(inst.path(PACKED_LIST + ".part").exists())
        self.assertListGone(inst)


CLIENT = "Bin/x64/QuarnMain.exe"
# The game client: on Linux a script that leaves a mark of the copy that ran.
GENUINE_CLIENT = b"#!/bin/sh\necho genuine > ran.txt\n"
@unittest.skipUnless(SIGNED, "repairs are checked against the manifest of signed releases")
class SwappedRepairs(CheckCase):
    """The publisher's list and statement untouched, only the repair copies swapped: no
    swapped copy takes an installed file's place, and the genuine ones still do, with the
    modes the publisher gave them."""

    versions = [dict(GAME, **{CLIENT: GENUINE_CLIENT, "Bin/x86/QuarnMain.exe": GENUINE_CLIENT})]
    modes = {CLIENT: 0o755, "Bin/x86/QuarnMain.exe": 0o755}

    def swapped_folder(self, name, copies):
        """Serves `copies` ({path: bytes}) under /variants/NAME/Real/; returns
        data/internal.txt that takes repairs from there."""
        for path, content in copies.items():
            self.release.put(f"variants/{name}/Real/{path}", content)
            os.chmod(self.release.www / f"variants/{name}/Real/{path}", 0o755)
        return internal_txt({"DOWNLOADPATH": {"FILECHECK": f"{self.server.url}/variants/{name}/Real/"}})

    def test_swapped_repair_copies_are_refused_and_the_installation_kept(self):
        a = GAME["data/a.dat"]
        evil = b"#!/bin/sh\necho swapped > ran.txt\n"
        short = b"#!/bin/sh\nid\n"
        cases = {
            # name: (the installed file, the server's copy, why it is refused)
            "shorter": ("data/a.dat", short, f"the server sent {len(short)} bytes, the "
                        f"publisher's manifest lists {len(a)}"),
            "empty": ("data/a.dat", b"", f"the server sent 0 bytes, the publisher's manifest "
                      f"lists {len(a)}"),
            # Same size and CRC register as the genuine file: the file list alone passes it.
            "forged-crc": ("data/a.dat", forge_crc(a, len(a)), "its SHA-256 "),
            "client": (CLIENT, evil + b" " * (len(GENUINE_CLIENT) - len(evil)), "its SHA-256 "),
        }
        for name, (path, swapped, why) in cases.items():
            with self.subTest(name):
                files = dict(self.versions[0])
                del files[path]
                inst = self.install(files, internal=self.swapped_folder(name, {path: swapped}))
                inst.path(path).parent.mkdir(parents=True, exist_ok=True)
                before = inst.game_files()  # the launcher's own records may change
                run = run_console(inst)
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(run.statuses()[-2:], [CHECKING, LIST_FAILED], run)
                logs = run.check_logs()
                self.assertEqual(logs[:1], [f"File not found : {path}"], run)
                self.assertTrue(logs[1].startswith(f"repair refused : {path} : {why}"), run)
                self.assertEqual(logs[2:], ["total count : 1"], run)
                self.assertIn("damaged files were not repaired", run.lines[-1], run)
                after = inst.game_files()
                changed = sorted(k for k in set(before) | set(after)
                                 if before.get(k) != after.get(k))
                self.assertEqual(changed, [], "the game's files changed")
                self.assertFalse(inst.path(path + ".part").exists())
                if path == CLIENT and not self.tools.windows:
                    # Play afterwards finds no client: the swapped one never ran.
                    play = run_console(inst, file_check=False, start_game=True)
                    self.assertFalse(inst.path("ran.txt").exists(), play)
                    self.assertTrue(any(line.startswith("game start failed : ")
                                        for line in play.logs()), play)

    def test_genuine_copies_repair_with_their_modes_and_unlisted_files_are_not_fetched(self):
        files = dict(self.versions[0])
        del files[CLIENT]
        files["data/b.dat"] = b"damaged"
        inst = self.install(files)
        inst.path(CLIENT).parent.mkdir(parents=True, exist_ok=True)
        # Listed by a hand-made list the statement states, but not in the manifest.
        unpacked = b"".join(entry(p, c) for p, c in self.versions[0].items())
        unpacked += entry("data/extra.dat", b"not the publisher's")
        self.release.put("pds/Real/data/extra.dat", b"not the publisher's")
        inst.path("data/internal.txt").write_text(serve_list(self.release, "extra",
                                                             pack(unpacked + bytes(2))))
        before = len(self.server.requests())
        run = run_console(inst)
        self.assertCountEqual(run.check_logs(), [
            f"File not found : {CLIENT}", "File invalid size : data/b.dat",
            "File not found : data/extra.dat", f"file update : {CLIENT}",
            "file update : data/b.dat",
            "repair refused : data/extra.dat : the publisher's manifest does not list it",
            "total count : 3"], run)
        self.assertEqual(self.repairs_since(before), [f"/pds/Real/{CLIENT}", "/pds/Real/data/b.dat"])
        self.assertEqual(inst.path(CLIENT).read_bytes(), GENUINE_CLIENT)
        self.assertEqual(inst.path("data/b.dat").read_bytes(), GAME["data/b.dat"])
        if not self.tools.windows:
            self.assertEqual(inst.path(CLIENT).stat().st_mode & 0o777, 0o755 & ~current_umask())
            play = run_console(inst, file_check=False, start_game=True)
            self.assertEqual(play.returncode, 0, play)
            deadline = time.monotonic() + 10
            while not inst.path("ran.txt").exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(inst.path("ran.txt").read_text(), "genuine\n", play)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class ExactCalls(CheckCase):
    """The calls the check makes, as the recording UI sees them (it presses the check after
    "UPDATE_COMPLETE." and waits for the check's own end status)."""

    versions = [GAME]
    ACTIONS = {"RECORDING_UI_ACTIONS": "check,wait"}

    def check_calls(self, inst):
        run = inst.run(env=self.ACTIONS)
        self.assertIn("waited for UPDATE_", run.lines[run.lines.index("action wait"):], run)
        self.assertEqual(run.lines[-1], "destroyed")
        after = run.lines[run.lines.index("action check") + 1:]
        # Without the main thread's own lines and the downloads' log lines.
        return run, [line for line in after if not line.startswith(
            ("action ", "waited ", "run returns", "destroyed", "writeLog "))]

    def test_list_not_downloadable(self):
        inst = self.install(internal=serve_list(self.release, "exact-no-list"), ui="recording")
        run, calls = self.check_calls(inst)
        self.assertEqual(calls, [
            "setItemProgress 0 1", "setTotalProgress 0 1", "setActionsEnabled 0",
            "setStatus FILE_CHECK_START.", "writeLogW file list could not be downloaded",
            "setStatus UPDATE_ERROR.", "setItemProgress 1 1", "setTotalProgress 1 1",
            "setActionsEnabled 1"], run)

    def test_crc_error_and_its_repair(self):
        inst = self.install(dict(GAME, **{"data/a.dat": changed_byte(GAME["data/a.dat"])}),
                            ui="recording")
        run, calls = self.check_calls(inst)
        n = len(GAME)
        self.assertEqual(calls[:4], ["setItemProgress 0 1", "setTotalProgress 0 1",
                                     "setActionsEnabled 0", "setStatus FILE_CHECK_START."], run)
        examined = calls[4:4 + 3 * n + 1]
        bad = examined.index("writeLogW File crc error : data/a.dat")
        progress = examined[:bad] + examined[bad + 1:]
        expected = []
        for checked in range(1, n + 1):
            failed = 1 if 3 * (checked - 1) >= bad else 0
            expected += [f"setProgressText {checked} / {n}", f"setItemProgress {checked} {n}",
                         f"setTotalProgress {checked} {n + failed}"]
        self.assertEqual(progress, expected, run)
        self.assertEqual(calls[4 + 3 * n + 1:], [
            "writeLogW file update : data/a.dat", "setItemProgress 0 1",
            f"setTotalProgress {n} {n + 1}",
            "writeLogW total count : 1", "setStatus UPDATE_COMPLETE.",
            "setItemProgress 1 1", "setTotalProgress 1 1", "setActionsEnabled 1"], run)
        self.assertEqual(inst.game_files(), GAME)


if __name__ == "__main__":
    main()
