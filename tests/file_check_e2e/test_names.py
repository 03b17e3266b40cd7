"""Names as players' installations and publishers' servers have them: game files, step
archives and .torrent files named in Korean, Thai and German, in an installation whose own
path holds such letters (road_fixture's workspace). The whole road, then the file check
with its repairs, through the real launcher and the console UI in batch mode.

One TestCase class, one ctest test (CMakeLists.txt)."""

import os
import shutil
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_fixture import CheckCase, main, run_console  # noqa: E402
from road_fixture import publish, render_urlinfo  # noqa: E402

MAP = "data/게임/지도.dat"
THAI = "data/ข้อมูล/ไฟล์.txt"
STREET = "Über/Straße.txt"
V1 = {MAP: b"map 1\n", "data/plain.txt": b"plain\n"}
V2 = dict(V1, **{THAI: b"thai 2\n"})
V3 = dict(V2, **{MAP: b"map 3 changed\n", STREET: b"strasse 3\n"})


def rename_steps(release):
    """Serves every step under a non-ASCII archive and .torrent name: the same archive
    bytes (so the same check values), a torrent made of the renamed archive whose web seed
    is its percent-encoded address, and urlinfo_new.ini naming both in plain UTF-8."""
    steps = release.steps()
    for step in steps:
        n = int(step["version"])
        archive = f"단계/ขั้น_{n:04d}.zip"
        torrent = f"토렌트/Über_{n:04d}.torrent"
        target = release.www / "pds" / archive
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(release.www / "pds" / step["fileurl"], target)
        (release.www / "pds" / torrent).parent.mkdir(parents=True, exist_ok=True)
        seed = f"{release.url}/pds/{urllib.parse.quote(archive)}"
        publish(release.tools, "torrent", "--out", release.www / "pds" / torrent,
                "--seed", seed, target)
        step["fileurl"], step["torrenturl"] = archive, torrent
    release.urlinfo_path().write_text(render_urlinfo(steps), encoding="utf-8")
    if release.signed:
        release.resign()
    for path in [release.www, *release.www.rglob("*")]:
        os.chmod(path, 0o755 if path.is_dir() else 0o644)
    return steps


class NonAsciiNames(CheckCase):
    versions = [V1, V2, V3]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.steps = rename_steps(cls.release)

    def test_update_check_and_repairs_keep_every_name(self):
        inst = self.ws.installation([self.server.url], 1, V1, ui="console")
        run = run_console(inst)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.version(), 3)
        self.assertEqual(inst.update_files(), [], "renamed archives and torrents are removed")
        for step in self.steps[1:]:
            self.assertIn(step["torrenturl"], run.logs(), run)
        self.assertEqual(run.check_logs(), ["total count : 0"], run)

        inst.path(MAP).write_bytes(b"M" + V3[MAP][1:])  # same size, other bytes
        inst.path(THAI).unlink()
        before = len(self.server.requests())
        run = run_console(inst)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(sorted(run.check_logs()), sorted([
            f"File crc error : {MAP}", f"File not found : {THAI}",
            f"file update : {MAP}", f"file update : {THAI}", "total count : 2"]), run)
        self.assertEqual(self.repairs_since(before), sorted(
            "/pds/Real/" + urllib.parse.quote(p) for p in (MAP, THAI)))
        # The UI's own log file keeps the names as they are, too.
        ui_log = inst.path("launcher/ui.log").read_text(encoding="utf-8")
        self.assertIn(f"file update : {THAI}", ui_log)


if __name__ == "__main__":
    main()
