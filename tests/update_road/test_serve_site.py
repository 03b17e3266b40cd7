"""A tree served the way an operator deploys it: nginx with the site `quarn-publish
serve-config` writes (included in an http block of our own, temp paths in a scratch folder,
bound to 127.0.0.1 by --listen), plain and with TLS, and the player installation `bundle`
writes, unpacked from both archives and run against that site."""

import os
import re
import shutil
import socket
import stat
import subprocess
import tarfile
import time
import unittest
import zipfile
from pathlib import Path

import road_fixture
from road_fixture import ReleaseCase, free_port, read_tree  # noqa: F401

V1 = {"data/a.txt": b"alpha 1\n", "Bin/client.bin": b"client 1\n" * 4000}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n"})
V3 = dict(V2, **{"data/a.txt": b"alpha 3\n", "data/sub/c.txt": b"gamma 3\n"})

IMMUTABLE = "public, max-age=31536000, immutable"


def run_publish(tools, *arguments):
    """(exit code, stdout, stderr) of quarn-publish."""
    done = subprocess.run([str(tools.publish), "--quiet", *map(str, arguments)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


class Site:
    """nginx running the generated site `site_file` inside an http block of our own."""

    def __init__(self, folder, site_file, port):
        self.port = port
        self.folder = Path(folder)
        (self.folder / "tmp").mkdir(exist_ok=True)
        conf = self.folder / "nginx.conf"
        temp = {name: self.folder / "tmp" / name for name in
                ("body", "proxy", "fastcgi", "uwsgi", "scgi")}
        conf.write_text(
            "daemon off;\nworker_processes 1;\n"
            f"pid {self.folder}/nginx.pid;\nerror_log {self.folder}/error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            f"    access_log {self.folder}/access.log;\n"
            f"    client_body_temp_path {temp['body']};\n    proxy_temp_path {temp['proxy']};\n"
            f"    fastcgi_temp_path {temp['fastcgi']};\n    uwsgi_temp_path {temp['uwsgi']};\n"
            f"    scgi_temp_path {temp['scgi']};\n"
            f"    include {site_file};\n"
            "}\n")
        self.process = subprocess.Popen(
            ["nginx", "-p", str(self.folder), "-e", f"{self.folder}/error.log", "-c", str(conf)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    log = self.folder / "error.log"
                    raise AssertionError("nginx did not start: " + (
                        log.read_text() if log.exists() else "no error log"))
                time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def fetch(url, *curl_options):
    """(status line, {lower-case header: value}, body) of a GET with curl."""
    done = subprocess.run(["curl", "-s", "-S", "-D", "-", "--max-time", "20", *curl_options,
                           url], capture_output=True, check=True)
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return lines[0], headers, body


class ServedCase(ReleaseCase):
    """The release, and the site serve-config writes for it, running next to it."""

    versions = [V1, V2, V3]
    site_options = ()

    @classmethod
    def setUpClass(cls):
        road_fixture.require_isolated_network()
        cls.ws = road_fixture.Workspace(cls.tools)
        cls.site = None
        try:
            # The web seeds point at the site too: every byte comes through it.
            cls.site_port = free_port()
            cls.site_url = f"http://127.0.0.1:{cls.site_port}"
            cls.release = cls.ws.publish(cls.versions, servers=[cls.site_url])
            cls.scratch = cls.ws.folder("site")
            cls.site_file = cls.scratch / "quarn.conf"
            code, _, err = run_publish(cls.tools, "serve-config", cls.release.tree,
                                       "--server", cls.site_url,
                                       "--listen", f"127.0.0.1:{cls.site_port}",
                                       "--out", cls.site_file)
            if code != 0:
                raise AssertionError(f"serve-config failed: {err}")
            cls.site = Site(cls.scratch, cls.site_file, cls.site_port)
        except BaseException:
            cls.ws.close()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.site:
            cls.site.stop()
        cls.ws.close()


class ServedSite(ServedCase):
    def test_launcher_updates_through_the_site(self):
        inst = self.ws.installation([self.site_url], version=1, files=V1)
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.game_files(), V3)
        self.assertEqual(inst.version(), 3)
        # The steps came from this site: its access log has them.
        log = (self.scratch / "access.log").read_text()
        self.assertIn("/pds/torrents/step_0002.torrent", log)
        self.assertIn("/Update/Files/pure/urlinfo_new.ini", log)

    def test_caching_rules_ranges_and_hidden_files(self):
        www = self.release.www
        step = self.release.step(2)
        # A file a killed publish left under its temporary name is never served.
        (www / "pds/steps/.step_0009.zip.partial-12").write_bytes(b"half")
        os.chmod(www / "pds/steps/.step_0009.zip.partial-12", 0o644)
        cases = [  # path, Cache-Control
            ("Update/Files/pure/urlinfo_new.ini", "no-cache"),
            ("Update/Files/pure/FileInfo.dat", "no-cache"),
            ("Update/Files/pure/FileManifest.gz", "no-cache"),
            ("Update/Files/pure/release.sig", "no-cache"),
            ("Update/Files/pure/FileDrops.txt", "no-cache"),
            ("pds/Real/data/a.txt", "no-cache"),
            ("pds/" + step["fileurl"], IMMUTABLE),
            ("pds/" + step["torrenturl"], IMMUTABLE),
            ("pds/real_0003/data/a.txt", IMMUTABLE),
        ]
        for path, cache in cases:
            with self.subTest(path=path):
                status, headers, body = fetch(f"{self.site_url}/{path}")
                self.assertIn(" 200", status)
                self.assertEqual(headers.get("cache-control"), cache)
                self.assertIn("etag", headers)
                self.assertIn("last-modified", headers)
                self.assertEqual(body, (www / path).read_bytes())
        archive = (www / "pds" / step["fileurl"]).read_bytes()
        status, headers, body = fetch(f"{self.site_url}/pds/{step['fileurl']}", "-r", "10-49")
        self.assertIn(" 206", status)
        self.assertEqual(headers["content-range"], f"bytes 10-49/{len(archive)}")
        self.assertEqual(body, archive[10:50])
        for path in ("pds/steps/", "pds/", "pds/steps/.step_0009.zip.partial-12",
                     "pds/steps/step_0099.zip"):
            with self.subTest(path=path):
                status, headers, _ = fetch(f"{self.site_url}/{path}")
                self.assertRegex(status, r" (403|404)")
                # A missing step must not be kept by a cache for a year.
                self.assertNotEqual(headers.get("cache-control"), IMMUTABLE)

    def test_tls_site(self):
        folder = self.ws.folder("tls")
        cert, key = folder / "cert.pem", folder / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        port = free_port()
        url = f"https://127.0.0.1:{port}"
        site = folder / "quarn.conf"
        os.chmod(key, 0o644)
        code, _, err = run_publish(self.tools, "serve-config", self.release.tree, "--server", url,
                                   "--listen", f"127.0.0.1:{port}", "--tls-cert", cert,
                                   "--tls-key", key, "--out", site)
        self.assertEqual(code, 0, err)
        self.assertIn("can be read by other users", err)
        os.chmod(key, 0o600)
        code, _, err = run_publish(self.tools, "serve-config", self.release.tree, "--server", url,
                                   "--listen", f"127.0.0.1:{port}", "--tls-cert", cert,
                                   "--tls-key", key, "--out", site)
        self.assertEqual((code, err), (0, ""))
        self.assertRegex(site.read_text(), rf"listen 127\.0\.0\.1:{port} ssl http2;")
        served = Site(folder, site, port)
        try:
            status, headers, _ = fetch(f"{url}/Update/Files/pure/urlinfo_new.ini",
                                       "--cacert", str(cert), "--http2")
            self.assertEqual(status.split()[:2], ["HTTP/2", "200"])
            self.assertEqual(headers["cache-control"], "no-cache")
            step = self.release.step(1)["fileurl"]
            status, headers, _ = fetch(f"{url}/pds/{step}", "--cacert", str(cert), "-r", "0-9")
            self.assertIn(" 206", status)
            self.assertEqual(headers["cache-control"], IMMUTABLE)
            # Without the certificate curl refuses the server: TLS really is in the way.
            done = subprocess.run(["curl", "-s", "--max-time", "10", f"{url}/"],
                                  capture_output=True)
            self.assertNotEqual(done.returncode, 0)
        finally:
            served.stop()

    def test_default_site_follows_the_tree_servers(self):
        """Without --server and --listen: the tree's hosts and ports, every address."""
        code, site, err = run_publish(self.tools, "serve-config", self.release.tree)
        self.assertEqual(code, 0, err)
        self.assertEqual(re.findall(r"listen (\S+);", site), [str(self.site_port)])
        self.assertEqual(re.findall(r"server_name (\S+);", site), ["127.0.0.1"])
        code, site, err = run_publish(self.tools, "serve-config", self.release.tree,
                                      "--server", "http://updates.example:9000",
                                      "--server", "http://mirror.example:9000",
                                      "--server", "http://updates.example")
        self.assertEqual(code, 0, err)
        self.assertEqual(re.findall(r"listen (\S+);", site), ["80", "9000"])
        self.assertEqual(re.findall(r"server_name ([^;]+);", site),
                         ["updates.example", "updates.example mirror.example"])
        self.assertNotIn("ssl", site)

    def test_wrong_command_lines_exit_2(self):
        tree = self.release.tree
        cert = self.ws.folder("certs") / "c.pem"
        cert.write_text("not checked by the tool\n")
        cases = [  # arguments, words of the message
            (["--server", "http://a.example", "--tls-cert", cert, "--tls-key", cert],
             "plain HTTP"),
            (["--server", "https://a.example", "--tls-cert", cert], "go together"),
            (["--server", "https://a.example"], "need --tls-cert"),
            (["--server", "http://a.example", "--server", "https://b.example"], "mix"),
            (["--server", "http://a.example/game"], "has a path"),
            (["--server", "http://a.example;b"], "no host name"),
            (["--server", "http://a.example:99999"], "1 to 65535"),
            (["--server", "http://a.example", "--listen", "127.0.0.1:0"], "--listen takes"),
            (["--server", "http://a.example", "--listen", "a b:80"], "--listen takes"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                code, out, err = run_publish(self.tools, "serve-config", tree, *arguments)
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn(words, err)
        code, _, err = run_publish(self.tools, "serve-config", tree, "--server",
                                   "https://a.example", "--tls-cert", cert, "--tls-key",
                                   cert.parent / "missing.pem")
        self.assertEqual(code, 1, err)
        self.assertIn("cannot read", err)


class PlayerBundle(ServedCase):
    def bundle(self, out, *options, env=None, launcher=None):
        done = subprocess.run(
            [str(self.tools.publish), "--quiet", "bundle", str(self.release.tree), "--launcher",
             str(launcher or self.tools.bin), "--out", str(out), *map(str, options)],
            capture_output=True, text=True, env=dict(os.environ, **(env or {})))
        return done.returncode, done.stderr

    def test_bundles_unpack_and_update_from_the_site(self):
        folder = self.ws.folder("bundle")
        code, err = self.bundle(folder / "game", "--server", self.site_url, "--region", "QA",
                                "--allow-loopback")
        self.assertEqual(code, 0, err)
        again = self.ws.folder("again")
        code, err = self.bundle(again / "game", "--server", self.site_url, "--region", "QA",
                                "--allow-loopback")
        self.assertEqual(code, 0, err)
        for suffix in (".zip", ".tar.gz"):
            self.assertEqual((folder / f"game{suffix}").read_bytes(),
                             (again / f"game{suffix}").read_bytes(), suffix)

        wanted = ["game/launcher/launcher", "game/launcher/libAZMain.so", "game/launcher/libUI.so",
                  "game/launcher/update.cfg", "game/launcher/version.cfg"]
        if (self.tools.bin / "libUIWindow.so").exists():
            wanted.append("game/launcher/libUIWindow.so")
        with zipfile.ZipFile(folder / "game.zip") as archive:
            zipped = {i.filename: i for i in archive.infolist() if not i.is_dir()}
        with tarfile.open(folder / "game.tar.gz") as archive:
            tarred = {m.name: m for m in archive.getmembers() if not m.isdir()}
            self.assertTrue(all(m.isfile() and m.uid == 0 for m in tarred.values()))
        self.assertEqual(sorted(zipped), sorted(wanted))
        self.assertEqual(sorted(tarred), sorted(wanted))
        for name in wanted:
            mode = 0o644 if name.endswith(".cfg") else 0o755
            self.assertEqual(stat.S_IMODE(zipped[name].external_attr >> 16), mode, name)
            self.assertEqual(tarred[name].mode, mode, name)

        for suffix, unpack in ((".zip", ["unzip", "-q"]), (".tar.gz", ["tar", "-xzf"])):
            with self.subTest(archive=suffix):
                target = self.ws.folder("설치-" + suffix.strip("."))
                subprocess.run([*unpack, str(folder / f"game{suffix}")], cwd=target, check=True)
                game = target / "game"
                self.assertEqual((game / "launcher/launcher").read_bytes(),
                                 self.tools.launcher.read_bytes())
                self.assertIn(f'<first value="{self.site_url}"/>',
                              (game / "launcher/update.cfg").read_text())
                self.assertIn('<info code="QA">', (game / "launcher/update.cfg").read_text())
                self.assertIn('<version value="0"/>', (game / "launcher/version.cfg").read_text())
                runtime = target / "run"
                runtime.mkdir()
                done = subprocess.run(
                    ["launcher/launcher", "quarn"], cwd=game, stdin=subprocess.DEVNULL,
                    env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime), QUARN_UI_MODE="batch"),
                    capture_output=True, text=True, timeout=road_fixture.RUN_LIMIT_S)
                self.assertEqual(done.returncode, 0, f"{done.stdout}\n{done.stderr}")
                self.assertEqual(read_tree(game, skip=("launcher",)), V3, done.stdout)
                self.assertIn('<version value="3"/>',
                              (game / "launcher/version.cfg").read_text())

    def test_skeleton_folder_times_and_modes(self):
        """An installed skeleton (a folder holding launcher/) that was used: only the
        program and libraries are taken, at 0755 whatever they had, at SOURCE_DATE_EPOCH."""
        skeleton = self.ws.folder("skeleton")
        road_fixture.write_tree(skeleton, {
            "launcher/launcher": b"program", "launcher/libUI.so": b"ui",
            "launcher/libAZMain.so": b"archive", "launcher/ui.log": b"a player's log",
            "launcher/update.cfg": b"<info/>", "launcher/update/step_0001.zip": b"download"})
        os.chmod(skeleton / "launcher/launcher", 0o700)
        os.chmod(skeleton / "launcher/libUI.so", 0o600)
        folder = self.ws.folder("epoch")
        # A name outside ASCII: the tar writer once failed on it in the "C" locale.
        top = "게임-Über"
        code, err = self.bundle(folder / top, "--allow-loopback", launcher=skeleton,
                                env={"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(code, 0, err)
        with tarfile.open(folder / f"{top}.tar.gz") as archive:
            members = archive.getmembers()
            self.assertEqual({m.mtime for m in members}, {1700000000})
            self.assertEqual({m.name: m.mode for m in members if m.isfile()}, {
                f"{top}/launcher/launcher": 0o755, f"{top}/launcher/libUI.so": 0o755,
                f"{top}/launcher/libAZMain.so": 0o755, f"{top}/launcher/update.cfg": 0o644,
                f"{top}/launcher/version.cfg": 0o644})
            self.assertEqual(archive.extractfile(f"{top}/launcher/libUI.so").read(), b"ui")
        # The tree's servers by default, the one server standing for both.
        with zipfile.ZipFile(folder / f"{top}.zip") as archive:
            cfg = archive.read(f"{top}/launcher/update.cfg").decode()
        self.assertIn(f'<first value="{self.site_url}"/>', cfg)
        self.assertIn(f'<second value="{self.site_url}"/>', cfg)

    def test_refusals(self):
        folder = self.ws.folder("refused")
        no_launcher = self.ws.folder("empty")
        cases = [  # options, exit code, words
            ([], 2, "loopback address"),
            (["--server", "http://localhost:8080"], 2, "loopback address"),
            (["--server", "http://a.example", "--region", 'Q"A'], 2, "--region takes"),
            (["--server", "http://a.example", "--server", "http://b.example", "--server",
              "http://c.example"], 2, "at most twice"),
            (["--server", "ftp://a.example"], 2, "not an http"),
        ]
        for options, expected, words in cases:
            with self.subTest(options=options):
                code, err = self.bundle(folder / "game", *options)
                self.assertEqual(code, expected, err)
                self.assertIn(words, err)
        done = subprocess.run([str(self.tools.publish), "bundle", str(self.release.tree),
                               "--launcher", str(no_launcher), "--out", str(folder / "game"),
                               "--allow-loopback"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("holds no launcher", done.stderr)
        self.assertEqual(list(folder.iterdir()), [])


if __name__ == "__main__":
    road_fixture.main()
