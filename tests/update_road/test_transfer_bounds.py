"""Servers that never finish: a web seed that keeps sending a damaged piece, one that has
gone away, and an HTTP server that accepts a request and then sends nothing or a byte now
and then. Each ends within its bound with its reason in the log, the installation either
unchanged or complete."""

import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, free_port, internal_txt, main  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n" * 4096})

HTTP_NO_DATA_S = 30  # QUARN_HTTP_NO_DATA_SECONDS of the build
TORRENT_NO_DATA_S = 60  # QUARN_TORRENT_NO_DATA_SECONDS
SLACK_S = 20  # start-up, the session, a sanitizer build


class HostileServer:
    """Serves `root` on 127.0.0.1 like the release's nginx, except the paths named in
    `stall` (accepted, then nothing) and `trickle` (a 200 answer sending one byte every
    2 s). Threads left waiting end when the server is closed."""

    def __init__(self, root, stall=(), trickle=()):
        self.closing = threading.Event()
        self.asked = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(root), **kwargs)

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.asked.append(self.path)
                if self.path in stall:
                    server.closing.wait(300)
                    return
                if self.path in trickle:
                    self.send_response(200)
                    self.send_header("Content-Length", "100000")
                    self.end_headers()
                    while not server.closing.wait(2):
                        self.wfile.write(b"x")
                        self.wfile.flush()
                    return
                super().do_GET()

        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class BoundCase(ReleaseCase):
    versions = [V1, V2]

    def timed_run(self, inst):
        started = time.monotonic()
        run = inst.run()
        return run, time.monotonic() - started

    def assertLoggedStart(self, run, prefix):
        self.assertTrue(run.logged_start(prefix), f"no line starting {prefix!r} in {run}")


class StalledList(BoundCase):
    def test_a_list_server_that_never_answers_gives_way_to_the_second(self):
        hostile = HostileServer(self.release.www, stall={"/Update/Files/pure/urlinfo_new.ini"})
        self.addCleanup(hostile.close)
        inst = self.install(version=1, files=V1, servers=[hostile.url, self.server.url])
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertLoggedStart(
            run, f"download failed : {hostile.url}/Update/Files/pure/urlinfo_new.ini : "
            f"no data for {HTTP_NO_DATA_S} s")
        self.assertEqual(inst.game_files(), V2)
        self.assertLess(took, HTTP_NO_DATA_S + SLACK_S)


class TricklingStatement(BoundCase):
    def test_a_statement_sent_a_byte_every_two_seconds_gives_way_to_the_second(self):
        statement = "/Update/Files/pure/" + self.release.statement_path().name
        hostile = HostileServer(self.release.www, trickle={statement})
        self.addCleanup(hostile.close)
        inst = self.install(version=1, files=V1, servers=[hostile.url, self.server.url])
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertLoggedStart(run, f"download failed : {hostile.url}{statement} : only ")
        self.assertTrue([line for line in run.log_lines() if line.startswith(
            f"download failed : {hostile.url}{statement}") and "too slow" in line], run)
        self.assertEqual(inst.game_files(), V2)
        self.assertLess(took, HTTP_NO_DATA_S + SLACK_S)


class StalledTorrentFile(BoundCase):
    def test_a_torrent_never_answered_on_the_only_server_ends_the_update(self):
        torrent = "/pds/" + self.release.step(2)["torrenturl"]
        hostile = HostileServer(self.release.www, stall={torrent})
        self.addCleanup(hostile.close)
        inst = self.install(version=1, files=V1, servers=[hostile.url, hostile.url])
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses()[-1], "UPDATE_ERROR.", run)
        self.assertLoggedStart(
            run, f"download failed : {hostile.url}{torrent} : no data for {HTTP_NO_DATA_S} s")
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.game_files(), V1)
        self.assertEqual(hostile.asked.count(torrent), 1)  # the same address is not asked twice
        self.assertLess(took, HTTP_NO_DATA_S + SLACK_S)


class DamagedWebSeed(BoundCase):
    def test_a_web_seed_sending_a_damaged_piece_ends_the_step(self):
        # The mirror's copy of the archive has one byte changed: every piece that holds it
        # fails its check, however often it is asked for.
        step = self.release.step(2)
        damaged = bytearray(self.release.archive(2).read_bytes())
        damaged[len(damaged) // 2] ^= 0xFF
        self.release.put("damaged/" + step["fileurl"], bytes(damaged))
        self.release.put("damaged/" + step["torrenturl"], self.release.torrent(2).read_bytes())
        before = len(self.server.requests())
        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt", internal_txt(
            {"DOWNLOADPATH": {"DOWNLOAD": f"{self.server.url}/damaged"}}))
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "UPDATE_ERROR."], run)
        self.assertLoggedStart(run, "damaged data from the update server 127.0.0.1:"
                               f"{self.release.port} : one piece failed its check 3 times")
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.path("data/b.txt").exists(), False)
        asked = [p for p in self.server.paths()[before:] if p.startswith("/damaged/")]
        self.assertLessEqual(len(asked), 10, asked)  # a few attempts, then no more
        self.assertLess(took, SLACK_S)


class GoneWebSeed(BoundCase):
    def test_a_web_seed_that_cannot_be_reached_ends_the_step(self):
        # As a torrent made without the server's address: its web seed is a port on the
        # publisher's machine where nothing listens.
        gone = f"127.0.0.1:{free_port()}"
        step = self.release.step(2)
        self.release.republish_step(2, self.release.archive(2).read_bytes(),
                                    seeds=[f"http://{gone}/pds/{step['fileurl']}"])
        inst = self.install(version=1, files=V1)
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "UPDATE_ERROR."], run)
        # The library says nothing of a refused web seed: the bound's own words stand.
        self.assertLoggedStart(
            run, f"cannot reach the update server {gone} : no data for {TORRENT_NO_DATA_S} s")
        self.assertEqual(inst.version(), 1)
        self.assertEqual(inst.game_files(), V1)
        self.assertGreaterEqual(took, TORRENT_NO_DATA_S)
        self.assertLess(took, TORRENT_NO_DATA_S + SLACK_S)

    def test_a_web_seed_without_the_archive_ends_the_step_with_its_error(self):
        # The mirror named in data/internal.txt has the .torrent but no longer the archive:
        # every request for it is answered 404.
        step = self.release.step(2)
        self.release.put("emptied/" + step["torrenturl"], self.release.torrent(2).read_bytes())
        inst = self.install(version=1, files=V1)
        inst.write("data/internal.txt", internal_txt(
            {"DOWNLOADPATH": {"DOWNLOAD": f"{self.server.url}/emptied"}}))
        run, took = self.timed_run(inst)
        self.assertEqual(run.statuses(), ["READY_UPDATE.", "DOWNLOADING.", "UPDATE_ERROR."], run)
        self.assertLoggedStart(run, f"cannot reach the update server 127.0.0.1:{self.release.port}"
                               f" : {self.server.url}/emptied/{step['fileurl']} : ")
        self.assertEqual(inst.version(), 1)
        self.assertFalse(inst.path("data/b.txt").exists())
        self.assertLess(took, TORRENT_NO_DATA_S + SLACK_S)


if __name__ == "__main__":
    main()
