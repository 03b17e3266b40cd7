"""Players share the step, through the real launcher: a release published with a tracker
(opentracker on loopback) in its step torrents; a launcher kept open after its update
shares the step's archive with other players and removes it when it exits; a player the
update server refuses outright gets the whole step from such a peer; and a player the
server refuses for a while (503 with Retry-After) completes once it has room again.

Each TestCase class is one ctest test (CMakeLists.txt)."""

import json
import os
import signal
import re
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import (ReleaseCase, free_port, internal_txt, main,  # noqa: E402
                          publish, require_isolated_network)

V1 = {"data/a.txt": b"alpha 1\n"}
# 3 MiB that do not compress: enough pieces that they are fetched over a few seconds.
V2 = dict(V1, **{"data/big.bin": os.urandom(3 << 20)})
# A status the recording UI never sees: run() waits for it until RECORDING_UI_WAIT_MS.
KEPT_OPEN = "KEPT_OPEN_"


def info_hashes(tools, tree):
    """Each step torrent's info hash by version, as `quarn-publish info` prints them."""
    described = json.loads(publish(tools, "info", tree, "--json"))
    return {v["version"]: v["info_hash"] for v in described["versions"]}


class Tracker:
    """opentracker on 127.0.0.1, HTTP and UDP on one port. Debian's serves only the info
    hashes of its list (-w, named inside its -d folder, into which it changes root);
    SIGHUP has it read the list again."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}/announce"
        (folder / "whitelist").write_text("")
        self.log = open(folder / "opentracker.log", "wb")
        self.process = subprocess.Popen(
            ["opentracker", "-i", "127.0.0.1", "-p", str(self.port), "-P", str(self.port),
             "-d", str(folder), "-w", "whitelist"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        time.sleep(0.3)
        if self.process.poll() is not None:
            raise AssertionError("opentracker did not start: "
                                 + (folder / "opentracker.log").read_text(errors="replace"))

    def allow(self, hashes):
        (self.folder / "whitelist").write_text("".join(h + "\n" for h in hashes))
        self.process.send_signal(signal.SIGHUP)
        time.sleep(0.3)

    def seeders(self, hex_hash):
        """How many seeders the tracker knows for the torrent (its scrape)."""
        quoted = urllib.parse.quote(bytes.fromhex(hex_hash))
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/scrape?info_hash={quoted}",
                                    timeout=5) as answer:
            body = answer.read()
        match = re.search(rb"8:completei(\d+)e", body)
        return int(match[1]) if match else 0

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.log.close()


class SharingCase(ReleaseCase):
    versions = [V1, V2]
    # Served slowly to the sharing player, so that it is still downloading when the
    # other one starts in the cases that want it; the refused locations go through
    # data/internal.txt's DOWNLOAD, which moves the .torrent as well: that one is served.
    directives = ""

    @classmethod
    def setUpClass(cls):
        require_isolated_network()
        from road_fixture import Workspace
        cls.ws = Workspace(cls.tools)
        cls.tracker = None
        try:
            cls.tracker = Tracker(cls.ws.folder("tracker"))
            cls.release = cls.ws.publish(cls.versions, release_options=(
                "--tracker", cls.tracker.url))
            cls.hashes = info_hashes(cls.tools, cls.release.tree)
            cls.tracker.allow(cls.hashes.values())
            flag = cls.release.tree / "busy"
            cls.flag = flag
            cls.server = cls.ws.serve(cls.release, " ".join([
                r"location ~ ^/(refused|busy)/(.+\.torrent)$ { rewrite ^/\w+/(.*)$ /pds/$1 last; }",
                "location /refused/ { return 503; }",
                f"location /busy/ {{ if (-f {flag}) {{ add_header Retry-After 3 always;"
                " return 503; } rewrite ^/busy/(.*)$ /pds/$1 last; }",
                cls.directives]))
        except BaseException:
            if cls.tracker:
                cls.tracker.stop()
            cls.ws.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.tracker.stop()
        cls.ws.close()

    def refused_player(self, location):
        """A player at version 1 whose web seed is the server's `location` (refused)."""
        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt", internal_txt(
            {"DOWNLOADPATH": {"DOWNLOAD": f"{self.server.url}/{location}"}}))
        return inst

    def archive_requests(self, location, since):
        """(status) of the requests for the step's archive below /location/."""
        fileurl = self.release.step(2)["fileurl"]
        return [status for _, path, status in self.server.requests()[since:]
                if path == f"/{location}/{fileurl}"]

    def assertUpdated(self, inst, run):
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.version(), 2)
        files = inst.game_files()
        files.pop("data/internal.txt", None)
        self.assertEqual(files, V2)


class SharedStep(SharingCase):
    def test_a_refused_player_gets_the_step_from_a_launcher_kept_open(self):
        archive = self.release.step(2)["fileurl"].rsplit("/", 1)[-1]
        self.assertIn(self.tracker.url.encode(), self.release.torrent(2).read_bytes())

        sharing = self.install(version=1, files=V1)
        sharing.write("launcher/dht_routers.cfg", "# none: the tracker finds the peers\n")
        # Ended by an end request on Linux; under Wine the UI's run() ends it.
        windows = self.tools.windows
        kept = sharing.start(wait_status=KEPT_OPEN,
                             env={"RECORDING_UI_WAIT_MS": str((60 if windows else 120) * 1000)})
        self.assertTrue(kept.wait_for(lambda lines: "setStatus UPDATE_COMPLETE." in lines),
                        "\n".join(kept.lines()[-20:]))
        self.assertEqual(sharing.version(), 2)
        self.assertEqual(sharing.game_files(), V2)
        self.assertTrue(any("DHT routers : none" in line for line in kept.lines()))
        # Installed and still there, shared, and the tracker knows the seed.
        self.assertIn(archive, sharing.update_files())
        step = self.hashes[2]
        deadline = time.monotonic() + 20
        while self.tracker.seeders(step) == 0 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreaterEqual(self.tracker.seeders(step), 1)

        before = len(self.server.requests())
        refused = self.refused_player("refused")
        run = refused.run()
        self.assertUpdated(refused, run)
        statuses = self.archive_requests("refused", before)
        self.assertTrue(statuses, self.server.requests()[before:])
        self.assertEqual(set(statuses), {503}, statuses)
        self.assertTrue([line for line in run.lines if " : 503 " in line], run)

        # The launcher kept open had no file_open error and removes the archive as it
        # ends (on Linux here on an end request, which skips the destructors).
        self.assertIn(archive, sharing.update_files())
        if not windows:
            kept.popen.send_signal(signal.SIGTERM)
        done = kept.finish(expect_exit=None)
        self.assertFalse([line for line in done.lines if "file_open" in line], done)
        self.assertNotIn(archive, sharing.update_files())
        # The refused player shares too until its run ends; its archive is gone now.
        self.assertNotIn(archive, refused.update_files())


class RefusedForAWhile(SharingCase):
    def test_the_step_completes_once_the_server_has_room_again(self):
        self.flag.write_text("")
        before = len(self.server.requests())
        inst = self.refused_player("busy")
        launcher = inst.start()
        self.assertTrue(launcher.wait_for(
            lambda lines: any("503" in line for line in lines), 30),
            "\n".join(launcher.lines()[-20:]))
        time.sleep(2)
        self.flag.unlink()
        run = launcher.finish()
        self.assertUpdated(inst, run)
        statuses = self.archive_requests("busy", before)
        self.assertEqual(statuses[0], 503, statuses)
        self.assertIn(206 if 206 in statuses else 200, statuses)
        # Asked again after the Retry-After, not at once and not given up on.
        self.assertLessEqual(statuses.count(503), 3, statuses)
        # Shared until the launcher ended, then removed.
        archive = self.release.step(2)["fileurl"].rsplit("/", 1)[-1]
        self.assertNotIn(archive, inst.update_files())


if __name__ == "__main__":
    main()
