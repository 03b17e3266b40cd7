"""One launcher per installation, through the real launcher: two installations update at
once, and a second launcher of one installation, told "yes, end the other one", ends that
installation's launcher only (asking it first, so that it restores its terminal) and leaves
another installation's launcher and an unrelated program named like the launcher alone.

Each TestCase class is one ctest test (CMakeLists.txt)."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, main  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n"}
# 768 KiB that do not compress, served at 256 KiB/s: each update takes about three seconds.
V2 = dict(V1, **{"data/big.bin": os.urandom(768 << 10)})
ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"


class GuardCase(ReleaseCase):
    versions = [V1, V2]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ws.stop(cls.server)
        cls.server = cls.ws.serve(cls.release, "limit_rate 256k;")

    def install(self, version=None, files=None, servers=None):
        """An installation whose launchers share one runtime folder (named mutexes) with
        those of every other installation of the test, as one user's games do."""
        inst = super().install(version, files, servers)
        if not hasattr(self, "runtime"):
            self.runtime = self.ws.folder("run")
        inst.runtime = self.runtime
        return inst

    def downloading(self, launcher):
        self.assertTrue(launcher.wait_for(lambda lines: "setStatus DOWNLOADING." in lines),
                        "\n".join(launcher.lines()[-20:]))

    def assertUpdated(self, inst, run):
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertFalse(any(line.startswith("showMessage") for line in run.lines), run)
        self.assertEqual(inst.version(), 2)
        self.assertEqual(inst.game_files(), V2)


class TwoInstallations(GuardCase):
    def test_two_installations_update_at_once(self):
        one = self.install(version=1, files=V1)
        two = self.install(version=1, files=V1)
        first = one.start()
        self.downloading(first)
        second = two.start()
        self.downloading(second)
        if not self.tools.windows:  # the lock files name each installation's mutex
            self.assertTrue(one.updater_mutex_file().exists())
            self.assertTrue(two.updater_mutex_file().exists())
            self.assertNotEqual(one.updater_mutex_file(), two.updater_mutex_file())
        self.assertIsNone(first.popen.poll(), "the first update ended before the second began")
        self.assertUpdated(one, first.finish())
        self.assertUpdated(two, second.finish())


class Terminal:
    """A program on a pseudo-terminal of 120x40, its output collected as it comes."""

    def __init__(self, command, cwd, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        self.popen = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave,
                                      stderr=slave, start_new_session=True)
        os.close(slave)
        self.master = master
        self.output = b""
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def wait(self, limit_s=60):
        code = self.popen.wait(limit_s)
        self.reader.join(10)
        os.close(self.master)
        return code


class EndingTheOther(GuardCase):
    def unrelated_launcher(self):
        """A program of the same name as the launcher that has nothing to do with it."""
        folder = self.ws.folder("unrelated")
        shutil.copy2(shutil.which("sleep"), folder / "launcher")
        unrelated = subprocess.Popen([str(folder / "launcher"), "600"])
        self.addCleanup(lambda: (unrelated.kill(), unrelated.wait()))
        return unrelated

    def stale_launcher(self, inst):
        """This installation's launcher, mid-update: on Linux the console UI on a terminal,
        whose screen must be put back when it is ended."""
        if self.tools.windows:
            return inst.start(wait_status="never")
        shutil.copy2(self.tools.console_ui, inst.path("launcher/libUI.so"))
        env = {k: v for k, v in os.environ.items() if k not in ("QUARN_UI_MODE", "NO_COLOR")}
        env.update(XDG_RUNTIME_DIR=str(inst.runtime), TERM="xterm-256color")
        stale = Terminal([*inst.program(), "quarn"], inst.root, env)
        self.addCleanup(lambda: stale.popen.poll() is None and stale.popen.kill())
        deadline = time.monotonic() + 60
        while not inst.update_files() and time.monotonic() < deadline:
            self.assertIsNone(stale.popen.poll(), stale.output.decode(errors="replace"))
            time.sleep(0.02)
        self.assertTrue(inst.update_files(), "the stale launcher never began to download")
        # The next launcher of this installation brings the recording UI; the running one
        # keeps the library it loaded (a new file, not one written over).
        staged = inst.path("launcher/libUI.so.new")
        shutil.copy2(self.tools.recording_ui, staged)
        os.replace(staged, inst.path("launcher/libUI.so"))
        return stale

    def test_yes_ends_only_this_installations_launcher(self):
        this = self.install(version=1, files=V1)
        other = self.install(version=1, files=V1)
        # Its UI stays in run() after the update, so that it is still there to be ended.
        elsewhere = other.start(wait_status="never")
        self.downloading(elsewhere)
        unrelated = None if self.tools.windows else self.unrelated_launcher()
        stale = self.stale_launcher(this)
        if self.tools.windows:
            self.downloading(stale)

        started = time.monotonic()
        second = this.start(env={"RECORDING_UI_MESSAGE0": "16384"})
        # Asked, not killed after the grace: on Linux its console UI ended run() with
        # 128 + SIGTERM; under Wine its UI has no window, and the launcher itself took the
        # request (its end-request event), stopped the update and ended with the same code.
        code = stale.popen.wait(60) if self.tools.windows else stale.wait()
        ended_s = time.monotonic() - started
        print(f"the stale launcher ended {ended_s:.2f} s after the second one started",
              file=sys.stderr)
        self.assertEqual(code, 143, "" if self.tools.windows else stale.output[-2000:])
        self.assertLess(ended_s, 5, "it was killed after the grace, not asked to end")
        if not self.tools.windows:
            screen = stale.output[stale.output.rindex(ENTER_SCREEN):]
            self.assertIn(LEAVE_SCREEN, screen, "the terminal was left on the alternate screen")
            self.assertIn(SHOW_CURSOR, screen[screen.rindex(b"\x1b[?25l"):],
                          "the cursor was left hidden")
        run = second.finish()
        self.assertIn("showMessage 0 -> 16384", run.lines)
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(this.version(), 2)
        self.assertEqual(this.game_files(), V2)

        # Another installation's launcher and the unrelated program were left alone.
        self.assertIsNone(elsewhere.popen.poll(), "another installation's launcher was ended")
        if unrelated:
            self.assertIsNone(unrelated.poll(), "an unrelated program named launcher was ended")
        self.assertTrue(elsewhere.wait_for(lambda lines: "setStatus UPDATE_COMPLETE." in lines))
        self.assertEqual(other.version(), 2)
        elsewhere.kill()


if __name__ == "__main__":
    main()
