"""The launcher as its tarball ships it: cpack's archive of the installation skeleton,
unpacked into a folder whose name lies outside ASCII, moved elsewhere the way a player
copies an installation, then updated from version 1 to 3 against nginx with the console UI
the tarball carries (batch mode: no terminal)."""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import ReleaseCase, read_tree, update_cfg, version_cfg, write_tree  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n", "Bin/client.bin": b"client 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": b"gamma 3\n"})

# The window's library joins these when the build has it (--window).
SKELETON = ["launcher/launcher", "launcher/libAZMain.so", "launcher/libUI.so"]
PACKAGE = {}  # --cpack, --cpack-config, --version


def make_tarball(out_dir):
    """Runs cpack for the tarball alone into out_dir; returns the archive's path."""
    done = subprocess.run(
        [PACKAGE["cpack"], "--config", PACKAGE["cpack_config"], "-G", "TGZ", "-B", str(out_dir)],
        capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"cpack failed:\n{done.stdout}\n{done.stderr}")
    archives = sorted(Path(out_dir).glob("*.tar.gz"))
    if len(archives) != 1:
        raise AssertionError(f"cpack made {archives}, not one tarball:\n{done.stdout}")
    return archives[0]


class TarballRoad(ReleaseCase):
    versions = [V1, V2, V3]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.tarball = make_tarball(cls.ws.folder("패키지-แพ็คเกจ-Paket"))
        except BaseException:
            cls.ws.close()
            raise

    def unpack(self):
        """The tarball unpacked below a non-ASCII folder; returns its single top folder."""
        target = self.ws.folder("풀기-แตก-Entpackt")
        with tarfile.open(self.tarball) as archive:
            archive.extractall(target)
        tops = list(target.iterdir())
        self.assertEqual(len(tops), 1, tops)
        return tops[0]

    def test_tarball_holds_the_skeleton(self):
        version = PACKAGE["version"]
        self.assertEqual(self.tarball.name, f"quarn-launcher-{version}-Linux.tar.gz")
        with tarfile.open(self.tarball) as archive:
            members = {m.name: m for m in archive.getmembers() if not m.isdir()}
        top = f"quarn-launcher-{version}-Linux/"
        self.assertEqual(sorted(members), [top + name for name in SKELETON])
        self.assertTrue(members[top + "launcher/launcher"].mode & stat.S_IXUSR)
        for member in members.values():
            self.assertTrue(member.isfile(), member.name)
            self.assertFalse(member.mode & (stat.S_IWGRP | stat.S_IWOTH), member.name)

        unpacked = self.unpack()
        for name in SKELETON:
            dynamic = subprocess.run(["readelf", "-d", str(unpacked / name)],
                                     capture_output=True, text=True, check=True).stdout
            self.assertRegex(dynamic, r"\((RUNPATH|RPATH)\)\s+Library r\w+: \[\$ORIGIN\]", name)
        launcher = unpacked / "launcher/launcher"
        shown = subprocess.run([str(launcher), "--version"], capture_output=True, text=True)
        self.assertEqual((shown.returncode, shown.stdout), (0, f"launcher {version}\n"))

    def test_copied_installation_updates_from_1_to_3(self):
        unpacked = self.unpack()
        game = self.ws.folder("게임-เกม-Spiel") / "설치"
        shutil.move(unpacked, game)
        write_tree(game, V1)
        write_tree(game, {"launcher/update.cfg": update_cfg(self.server.url, self.server.url)
                          .encode(), "launcher/version.cfg": version_cfg(1).encode()})
        runtime = game.parent / "run"
        runtime.mkdir()
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), QUARN_UI_MODE="batch")
        done = subprocess.run(["launcher/launcher", "quarn"], cwd=game, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=road_fixture.RUN_LIMIT_S)
        self.assertEqual(done.returncode, 0, f"{done.stdout}\n{done.stderr}")
        self.assertEqual(read_tree(game, skip=("launcher",)), V3, done.stdout)
        self.assertIn('<version value="3"/>', (game / "launcher/version.cfg").read_text())


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--window", action="store_true", help="the build has the window UI")
    known, rest = parser.parse_known_args(sys.argv[1:])
    PACKAGE.update(cpack=known.cpack, cpack_config=known.cpack_config, version=known.version)
    if known.window:
        SKELETON.append("launcher/libUIWindow.so")
    sys.argv = [sys.argv[0]] + rest
    road_fixture.main()


if __name__ == "__main__":
    main()
