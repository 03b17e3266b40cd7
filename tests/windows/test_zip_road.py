"""The Windows zip on the update road: cpack's zip of the installation folder, unpacked
below a folder whose name lies outside ASCII, moved elsewhere the way a player copies an
installation, then updated from version 1 to 3 by launcher.exe under Wine against nginx,
with the console UI the zip carries in batch mode."""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import ReleaseCase, read_tree, update_cfg, version_cfg, write_tree  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n", "Bin/x64/client.exe": b"client 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": b"gamma 3\n"})
PACKAGE = {}  # --cpack, --cpack-config, --version
PROGRAM_FILES = ("launcher.exe", "UI.dll", "AZMain.dll", "UIWindow.dll")


class ZipRoad(ReleaseCase):
    versions = [V1, V2, V3]

    def test_copied_installation_updates_from_1_to_3(self):
        out = self.ws.folder("패키지-แพ็คเกจ-Paket")
        done = subprocess.run([PACKAGE["cpack"], "-G", "ZIP", "--config", PACKAGE["cpack_config"],
                               "-B", str(out)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        name = f"quarn-launcher-{PACKAGE['version']}-win32"
        unpacked = self.ws.folder("풀기-แตก-Entpackt")
        with zipfile.ZipFile(out / f"{name}.zip") as archive:
            archive.extractall(unpacked)
        game = self.ws.folder("게임-เกม-Spiel") / "설치"
        shutil.move(unpacked / name, game)
        write_tree(game, V1)
        write_tree(game, {"launcher/update.cfg": update_cfg(self.server.url, self.server.url)
                          .encode(), "launcher/version.cfg": version_cfg(1).encode()})

        done = subprocess.run([str(self.tools.wine_run), str(game / "launcher.exe"), "quarn"],
                              cwd=game, env=dict(os.environ, QUARN_UI_MODE="batch"),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=road_fixture.RUN_LIMIT_S)
        shown = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
        self.assertEqual(done.returncode, 0, shown)
        self.assertEqual(read_tree(game, skip=("launcher", *PROGRAM_FILES)), V3, shown)
        self.assertIn('<version value="3"/>', (game / "launcher/version.cfg").read_text())
        # The console's batch lines, ending in the run's result.
        self.assertIn("status: The game is up to date. Ready to play.\n", shown)
        self.assertTrue(shown.endswith("result: complete (exit code 0)\n"), shown)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--version", required=True)
    known, rest = parser.parse_known_args(sys.argv[1:])
    PACKAGE.update(cpack=known.cpack, cpack_config=known.cpack_config, version=known.version)
    sys.argv = [sys.argv[0]] + rest
    road_fixture.main()


if __name__ == "__main__":
    main()
