"""The game client start of launcher.exe under Wine: the recording UI presses "start", a
stand-in client (recording_client.exe as QuarnMain.exe) records how the shell started it.

Wine's 64-bit prefix (WINEARCH=win64, as scripts/wine-run makes it) tells a 32-bit program
through IsWow64Process that it runs on 64-bit Windows, as 64-bit Windows does: the client
comes from Bin\\x64. A 32-bit prefix would answer no, and Bin\\x86 would be chosen.
"""

import shutil
import time
import unittest

from wine_fixture import Scratch, Tools, exit_byte, main, run_wine, windows_path

TOOLS, OPTIONS, ARGV = Tools.from_arguments(
    ["--recording-ui", "--recording-client", "--start-token", "--internal-token",
     "--token-key"])


def rc4_keystream(key, length):
    s = list(range(256))
    j = 0
    for n in range(256):
        j = (j + s[n] + key[n % len(key)]) % 256
        s[n], s[j] = s[j], s[n]
    out, i, j = [], 0, 0
    while len(out) < length:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(s[(s[i] + s[j]) % 256])
    return out


def decode_launch_token(hex_text, key):
    """The game client's side: RC4 with the build's key, where a byte equal to its
    keystream byte was left as it was."""
    cipher = bytes.fromhex(hex_text)
    stream = rc4_keystream(key, len(cipher))
    return bytes(c if c == k else c ^ k for c, k in zip(cipher, stream)).decode()


class GameStart(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.folder = self.scratch.__enter__()
        self.inst = self.folder / "install"
        (self.inst / "launcher").mkdir(parents=True)
        # The Windows layout: launcher.exe and UI.dll in the installation's root.
        shutil.copy(TOOLS.file("launcher.exe"), self.inst / "launcher.exe")
        shutil.copy(OPTIONS.recording_ui, self.inst / "UI.dll")
        # An update server on loopback where nothing listens: one that names none refuses.
        (self.inst / "launcher/update.cfg").write_text(
            '<info code="QA"><first value="http://127.0.0.1:9"/></info>')
        self.client_log = self.folder / "client.log"
        self.ui_log = self.folder / "ui.log"

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def place_client(self, relative):
        target = self.inst / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(OPTIONS.recording_client, target)

    def start_game(self, *arguments):
        """Runs launcher.exe, lets the UI start the game; returns the client's record as
        (command line, [argv0, args...], cwd)."""
        result = run_wine(TOOLS, [self.inst / "launcher.exe", "quarn", *arguments], self.inst, {
            "RECORDING_UI_ACTIONS": "start",
            "RECORDING_UI_RUN": "7",
            "RECORDING_UI_LOG": windows_path(self.ui_log),
            "RECORDING_CLIENT_LOG": windows_path(self.client_log),
        })
        self.assertEqual(result.returncode, exit_byte(7), result.stderr.decode(errors="replace"))
        deadline = time.monotonic() + 20
        while not self.client_log.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.client_log.exists(), self.ui_log.read_text(errors="replace"))
        record = {"arg": []}
        for line in self.client_log.read_text(encoding="utf-8").splitlines():
            tag, _, value = line.partition(" ")
            if tag == "arg":
                record["arg"].append(value)
            else:
                record[tag] = value
        return record

    def test_client_of_the_system_with_token_and_launch_token(self):
        self.place_client("Bin/x64/QuarnMain.exe")
        self.place_client("Bin/x86/QuarnMain.exe")
        record = self.start_game("user-\ud55c1")
        # The client's own name in Windows' form, backslashes throughout.
        self.assertEqual(record["argv0"], windows_path(self.inst / "Bin/x64/QuarnMain.exe"))
        self.assertEqual(record["cwd"], windows_path(self.inst))
        token, launch = record["arg"]
        self.assertEqual(token, OPTIONS.start_token)
        key = open(OPTIONS.token_key, "rb").read().strip()
        # The argument, "/" and the local time to the minute; the Korean letter in UTF-8,
        # the process's ANSI code page.
        self.assertRegex(decode_launch_token(launch, key), r"^user-\ud55c1/\d{12}$")
        # One space between the start token and the launch token, nothing after it.
        self.assertTrue(record["cmdline"].endswith(f" {OPTIONS.start_token} {launch}"), record)
        # The launcher keeps the system's error dialogs to itself: the client shows its own.
        self.assertEqual(record["errormode"], "0", record)

    def test_without_bin_the_client_in_the_installation_gets_the_token_alone(self):
        self.place_client("QuarnMain.exe")
        (self.inst / "data").mkdir()
        (self.inst / "data" / "test.enc").write_bytes(b"")
        (self.inst / "data" / "internal.txt").write_bytes(b"")
        record = self.start_game()
        self.assertEqual(record["argv0"].lower().rsplit("\\", 1)[-1], "quarnmain.exe", record)
        self.assertEqual(record["arg"], [OPTIONS.internal_token])
        # The token alone ends the command line: no blank after it.
        self.assertTrue(record["cmdline"].endswith(f" {OPTIONS.internal_token}"), record)

    def test_missing_client_is_logged_and_the_launcher_carries_on(self):
        result = run_wine(TOOLS, [self.inst / "launcher.exe", "quarn"], self.inst, {
            "RECORDING_UI_ACTIONS": "start",
            "RECORDING_UI_RUN": "7",
            "RECORDING_UI_LOG": windows_path(self.ui_log),
        })
        self.assertEqual(result.returncode, exit_byte(7))
        log = self.ui_log.read_text(encoding="utf-8", errors="replace")
        self.assertIn("QuarnMain.exe", log)


if __name__ == "__main__":
    main(ARGV)
