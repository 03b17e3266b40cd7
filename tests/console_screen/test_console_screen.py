"""The console UI's screen on a pseudo-terminal (tmux, 120x40), with the real launcher
updating from a release served by nginx on loopback: the rows a player sees while a step
downloads and installs, when the update fails (one case per reason), when it completes,
and when the game does not start.

Takes road_fixture's options (--bin, --ui-lib, --key). Opens BitTorrent sessions: runs
only inside an isolated network namespace.
"""

import os
import re
import shlex
import socket
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import ReleaseCase, internal_txt  # noqa: E402

WAIT_S = 60


class Screen:
    """One tmux server of the test's own holding one pane (120x40 unless told) that runs the
    launcher; `env` adds variables (NO_COLOR is unset unless given)."""

    def __init__(self, inst, columns=120, env=None):
        self.inst = inst
        self.socket = str(inst.root.parent / "tmux.sock")
        self.exit_file = inst.root.parent / "exit"
        extra = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
        command = (f"cd {shlex.quote(str(inst.root))} && "
                   f"env -u QUARN_UI_MODE -u NO_COLOR XDG_RUNTIME_DIR={shlex.quote(str(inst.runtime))} "
                   f"{extra} launcher/launcher quarn; echo $? > {shlex.quote(str(self.exit_file))}"
                   "; sleep 600")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", "40", command)

    def tmux(self, *args):
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                              text=True, env=env).stdout

    def rows(self):
        return self.tmux("capture-pane", "-p").splitlines()

    def styled(self):
        """The pane with its colours and attributes as escape sequences."""
        return self.tmux("capture-pane", "-p", "-e")

    def keys(self, keys):
        self.tmux("send-keys", "-l", keys)

    def wait(self, predicate, what, limit_s=WAIT_S):
        """Polls the screen until predicate(rows) holds; returns those rows."""
        deadline = time.monotonic() + limit_s
        rows = []
        while time.monotonic() < deadline:
            rows = self.rows()
            if predicate(rows):
                return rows
            if self.exit_file.exists():
                break  # the launcher ended: nothing new will come
            time.sleep(0.02)
        raise AssertionError(f"never shown: {what}\nscreen:\n" + "\n".join(rows))

    def wait_row(self, pattern, limit_s=WAIT_S):
        """Waits for a row matching the regular expression; returns (row, all rows)."""
        regex = re.compile(pattern)
        rows = self.wait(lambda rows: any(regex.search(r) for r in rows), pattern, limit_s)
        return next(r for r in rows if regex.search(r)), rows

    def exit_code(self):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            if self.exit_file.exists() and self.exit_file.read_text().strip():
                return int(self.exit_file.read_text())
            time.sleep(0.05)
        raise AssertionError("the launcher did not end")

    def close(self):
        self.tmux("kill-server")


def activity_text(rows):
    """The activity as one text: the rows between a one-row status and the item bar (or
    the whole update's line above it), where a long activity goes on."""
    at = next(i for i, r in enumerate(rows) if " Quarn launcher " in r)
    bar = next(i for i, r in enumerate(rows) if r.startswith(("Item  [", "Whole update: ")))
    return " ".join(r.rstrip() for r in rows[at + 2:bar])


def update_text(rows):
    """The whole update's line, as one text; empty when it is not shown."""
    at = next((i for i, r in enumerate(rows) if r.startswith("Whole update: ")), None)
    if at is None:
        return ""
    bar = next(i for i, r in enumerate(rows) if r.startswith("Item  ["))
    return " ".join(r.rstrip() for r in rows[at:bar])


def status_rows(rows):
    """The rows below the title rule: status, activity, the two bars, the keys (while a
    planned update runs, the whole update's row stands before the bars)."""
    at = next(i for i, r in enumerate(rows) if " Quarn launcher " in r)
    return [r.rstrip() for r in rows[at + 1:at + 7]]


class ScreenCase(ReleaseCase):
    def screen(self, inst, **kwargs):
        screen = Screen(inst, **kwargs)
        self.addCleanup(screen.close)
        return screen

    def install_console(self, version=None, servers=None, files=None):
        return self.ws.installation(servers or [self.server.url], version, files, ui="console")


class DownloadAndInstall(ScreenCase):
    # One step of 24 MiB that does not compress, served at 4 MiB/s: about 6 s of download.
    versions = [{"data/big.bin": os.urandom(24 << 20), "data/a.txt": b"a" * 1000}]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, "limit_rate 4m;")

    def test_rows_while_downloading_installing_and_when_done(self):
        inst = self.install_console()
        screen = self.screen(inst)
        pattern = r"^Step 1 of 1: (\d+\.\d) MiB of 24\.0 MiB, (\d+\.\d) MiB/s, [\d a-z]+ left"
        # The step's first speed shown, in whatever unit it comes.
        any_speed = r"^Step 1 of 1: .*, (\d+(?:\.\d)?) (B|KiB|MiB)/s"
        activity, rows = screen.wait_row(any_speed)
        self.assertEqual(status_rows(rows)[0], "Downloading the update")
        number, unit = re.match(any_speed, activity).groups()
        first_speed = float(number) / {"B": 1 << 20, "KiB": 1 << 10, "MiB": 1}[unit]
        # The speed shown against bytes over wall time, once the download runs.
        first, _ = screen.wait_row(r"^Step 1 of 1: ([2-9]|1\d)\.\d MiB of 24\.0 MiB, ")
        first_at = time.monotonic()
        first_done = float(re.match(pattern, first)[1])
        while True:
            activity, rows = screen.wait_row(pattern)
            done, speed = map(float, re.match(pattern, activity).groups())
            if done >= first_done + 8:
                break
        real = (done - first_done) / (time.monotonic() - first_at)
        self.assertLess(abs(speed - real), 0.25 * real, f"{activity}; real {real:.2f} MiB/s")
        # Before it the step shows no speed rather than a wrong one.
        self.assertLess(abs(first_speed - real), 0.2 * real,
                        f"first {first_speed} MiB/s; real {real:.2f} MiB/s")
        self.assertRegex(status_rows(rows)[2], r"^Whole update: \d+\.\d MiB of 24\.0 MiB, ")
        self.assertRegex(status_rows(rows)[3], r"^Item  \[#+-+\] +\d+%$")
        self.assertTrue(status_rows(rows)[5].startswith("l: full log   q: quit"), rows)
        # Developer lines (request addresses, the step's torrent) are not on the short screen.
        self.assertFalse(any(r.startswith(("요청 주소", "torrent start")) or r.endswith(".torrent")
                             for r in rows), rows)

        _, rows = screen.wait_row(r"^The game is up to date\. Ready to play\.")
        self.assertEqual(status_rows(rows)[0], "The game is up to date. Ready to play.")
        self.assertRegex(status_rows(rows)[2], r"^Item  \[#+\] 100%$")
        self.assertRegex(status_rows(rows)[3], r"^Total \[#+\] 100%$")
        self.assertTrue(status_rows(rows)[4].startswith(
            "c: check files   s: start game   l: full log   q: quit"), rows)

        screen.keys("l")
        screen.wait_row(r"file hash : [0-9A-F]{40},")
        screen.keys("l")

        # The installation holds no game client: the start fails and says why.
        screen.keys("s")
        _, rows = screen.wait_row(r"^The game could not be started\.$")
        self.assertRegex(status_rows(rows)[1], r"^Reason: .*QuarnMain\.exe \(.+\)$")
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


class Extraction(ScreenCase):
    # Many files that compress well: the download is short, the installation takes a while.
    versions = [{f"data/f{i:04d}.bin": bytes([i % 251]) * (256 << 10) for i in range(600)}]

    def test_installing_shows_the_share_done(self):
        inst = self.install_console()
        screen = self.screen(inst)
        row, rows = screen.wait_row(r"^Step 1 of 1: \d+ % installed$")
        self.assertEqual(status_rows(rows)[0], "Installing the update")
        screen.wait_row(r"^The game is up to date\. Ready to play\.$")
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


class Silent(threading.Thread):
    """A web seed that accepts connections and never answers."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.held = []

    def run(self):
        while True:
            try:
                self.held.append(self.listener.accept()[0])
            except OSError:
                return


class Failures(ScreenCase):
    versions = [{"data/a.txt": b"one"}, {"data/a.txt": b"two", "data/b.txt": b"b"}]

    def failed_rows(self, inst):
        screen = self.screen(inst)
        _, rows = screen.wait_row(r"^The update failed")
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)
        return status_rows(rows), activity_text(rows)

    def test_each_reason_is_shown_beside_the_failure(self):
        down = road_fixture.free_port()
        cases = {
            "no server": (
                dict(servers=[f"http://127.0.0.1:{down}"]), None,
                "The update failed.",
                "Reason: urlinfo_new.ini could not be downloaded from either address"),
            "torrent missing": (
                dict(), {"1": ("torrenturl", "torrents/missing.torrent")},
                "The update failed.",
                "Reason: torrents/missing.torrent torrent file download fail"),
            "hash differs": (
                dict(), {"1": ("validation", None)},
                "The update failed: the update archive failed its check (error code 4).",
                "Reason: archive hash differs from the check value : "),
        }
        for name, (install, change, status, reason) in cases.items():
            with self.subTest(name):
                internal = None
                if change:
                    steps = self.release.steps()
                    key, value = change["1"]
                    if key == "validation":  # the check value of another file
                        value = steps[1]["validation"]
                    steps[0][key] = value
                    base = self.release.put_urlinfo(name.replace(" ", "-"), steps)
                    internal = internal_txt({"DOWNLOADPATH": {"URLINFO": base}})
                inst = self.install_console(**install)
                if internal:
                    inst.write("data/internal.txt", internal)
                rows, activity = self.failed_rows(inst)
                self.assertEqual(rows[0], status)
                self.assertTrue(activity.startswith(reason.rstrip()), activity)

    def test_a_silent_server_is_shown_as_such_and_the_player_may_quit(self):
        silent = Silent()
        silent.start()
        self.addCleanup(silent.listener.close)
        seeded = self.ws.publish([self.versions[0]], servers=[silent.url])
        server = self.ws.serve(seeded)
        inst = self.install_console(servers=[server.url])
        # A narrow terminal that asks for no colour: still the screen, every fact whole.
        screen = self.screen(inst, columns=60, env={"NO_COLOR": "1"})
        waiting = re.compile(r"^Step 1 of 1: .*waiting for the server: no data for 1\d s$")
        rows = screen.wait(lambda rows: any(" Quarn launcher " in r for r in rows) and
                           waiting.match(activity_text(rows)), "the wait", limit_s=40)
        self.assertEqual(status_rows(rows)[0], "Downloading the update")
        self.assertFalse([r for r in rows if "..." in r or len(r) > 60], rows)
        keys = " ".join(r.rstrip() for r in rows[-3:])
        self.assertIn("(c and s wait for the update)", keys)
        self.assertNotRegex(screen.styled(), r"\x1b\[[0-9;]*3[0-7]m")  # no colour
        screen.keys("q")
        self.assertEqual(screen.exit_code(), 0)


if __name__ == "__main__":
    road_fixture.main()
