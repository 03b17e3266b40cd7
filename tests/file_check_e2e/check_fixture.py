"""The file check through the real launcher: installations at the release's newest version
(the update ends at once with "UPDATE_COMPLETE.") whose files the check then examines.

Builds on road_fixture (release, nginx, installations) and adds:
  - packed file lists made here, for lists the publisher refuses to make;
  - per-test copies of the server's list folder, chosen through data/internal.txt;
  - runs with the console UI in batch mode, its file check chosen.

The test script takes one option more than road_fixture's: --mask HEX, the build's file-list
mask (eight hexadecimal digits, the four bytes in order).
"""

import argparse
import os
import subprocess
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "update_road"))
import road_fixture  # noqa: E402
from road_fixture import RUN_LIMIT_S, ReleaseCase, internal_txt  # noqa: E402

MASK = None  # bytes of the build's mask, set by main()

# What the check itself logs, each followed by a path or a count.
CHECK_LOG_TEXTS = ("File not found : ", "File other error : ", "File invalid size : ",
                   "File crc error : ", "File bad entry : ", "file update : ", "updafe fail : ",
                   "repair refused : ", "total count : ")

PACKED_LIST = "launcher/FileInfo.dat"
UNPACKED_LIST = "launcher/FileInfo.dat.quarn"


# --- file lists ------------------------------------------------------------------------------

def crc_register(data):
    """The check's CRC value: the register after all bytes, not inverted at the end."""
    return zlib.crc32(data) ^ 0xFFFFFFFF


def entry(name, content=None, crc=None, size=None):
    """One list entry for `name` (str or bytes), describing `content` unless crc/size say
    otherwise."""
    raw = name.encode() if isinstance(name, str) else name
    if content is not None:
        crc = crc_register(content) if crc is None else crc
        size = len(content) if size is None else size
    return (len(raw).to_bytes(2, "little") + raw + crc.to_bytes(4, "little")
            + size.to_bytes(4, "little") + bytes(8))


def pack(unpacked, mask=None):
    """Raw DEFLATE of the unpacked list, its first four bytes masked."""
    mask = MASK if mask is None else mask
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = bytearray(deflate.compress(unpacked) + deflate.flush())
    for i in range(min(4, len(packed))):
        packed[i] ^= mask[i]
    return bytes(packed)


def records(packed, mask=None):
    """The entries of a packed list as {name: (crc, size)}, in the list's own form."""
    mask = MASK if mask is None else mask
    unmasked = bytes(b ^ mask[i] if i < 4 else b for i, b in enumerate(packed))
    unpacked, at, found = zlib.decompressobj(-15).decompress(unmasked), 0, {}
    while at + 2 <= len(unpacked):
        n = int.from_bytes(unpacked[at:at + 2], "little")
        if n == 0:
            break
        name, record = unpacked[at + 2:at + 2 + n], unpacked[at + 2 + n:at + 18 + n]
        found[name.decode()] = (int.from_bytes(record[:4], "little"),
                                int.from_bytes(record[4:8], "little"))
        at += 18 + n
    return found


def forge_crc(content, length):
    """`length` bytes other than `content` with the same CRC register when `length` is
    len(content): the file list's check is no proof against someone who wants to pass it.
    The register is affine in the bits, so flipping a set of the last 33 bits whose effects
    cancel out keeps it; such a set exists among any 33 bits of a 32-bit register."""
    assert length == len(content) and length >= 5
    base = crc_register(content)
    columns = []  # (effect on the register, the bits flipped), reduced as they come
    for bit in range(33):
        flipped = bytearray(content)
        flipped[length - 1 - bit // 8] ^= 1 << (bit % 8)
        effect, chosen = crc_register(bytes(flipped)) ^ base, 1 << bit
        for pivot_effect, pivot_chosen in columns:
            if effect ^ pivot_effect < effect:
                effect, chosen = effect ^ pivot_effect, chosen ^ pivot_chosen
        if effect == 0:
            forged = bytearray(content)
            for b in range(33):
                if chosen >> b & 1:
                    forged[length - 1 - b // 8] ^= 1 << (b % 8)
            return bytes(forged)
        columns.append((effect, chosen))
        columns.sort(reverse=True)
    raise AssertionError("no cancelling bits found")


def serve_list(release, name, packed=None, signed=True):
    """Serves a copy of the release's list folder at /variants/NAME/ with `packed` as its
    FileInfo.dat (none when None), and a statement of that list unless `signed` is false
    (the statement then states the release's own list); returns data/internal.txt
    choosing that folder."""
    urlinfo = release.urlinfo_path().read_text()
    base = release.put_urlinfo(name, urlinfo, filelist_bytes=packed if signed else None)
    if packed is not None:
        release.put(f"variants/{name}/FileInfo.dat", packed)
    return internal_txt({"DOWNLOADPATH": {"URLINFO": base}})


# --- runs with the console UI ----------------------------------------------------------------

class ConsoleRun:
    """What the console UI wrote in batch mode: lines of `tag: text`."""

    def __init__(self, returncode, output, stderr):
        self.returncode = returncode
        self.lines = output.splitlines()
        self.stderr = stderr

    def tagged(self, tag):
        prefix = tag + ": "
        return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def logs(self):
        return self.tagged("log")

    def check_logs(self):
        """The check's own log lines (not those of its downloads), after its action line."""
        start = self.lines.index("action: checking the installed files")
        return [line[5:] for line in self.lines[start:]
                if line.startswith("log: ") and line[5:].startswith(CHECK_LOG_TEXTS)]

    def statuses(self):
        return self.tagged("status")

    def __str__(self):
        shown = [line for line in self.lines if not line.startswith("progress: ")]
        return (f"exit {self.returncode}; batch output without progress:\n  " + "\n  ".join(shown)
                + (f"\nstandard error:\n{self.stderr}" if self.stderr else ""))


def korean_system(folder):
    """The environment of a run on a Korean system: glibc's ko_KR.UTF-8 locale, compiled
    into `folder` (the machine need not have it), chosen with LC_ALL. Wine takes the system
    locale from it (ANSI code page 949) and still names files in UTF-8. None when the
    locale cannot be made here."""
    target = Path(folder) / "ko_KR.UTF-8"
    if not target.exists():
        try:
            made = subprocess.run(["localedef", "-i", "ko_KR", "-f", "UTF-8", str(target)],
                                  capture_output=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return None
        if made.returncode not in (0, 1) or not target.exists():  # 1: warnings only
            return None
    return {"LOCPATH": str(folder), "LC_ALL": "ko_KR.UTF-8"}


def run_console(inst, file_check=True, start_game=False, env=None):
    """Runs the launcher of `inst` with the console UI in batch mode (`inst` made with
    ui="console"); the chosen file check runs after the completed update, and the game
    starts after them when asked. `env` adds to the environment."""
    inst.runs += 1
    environment = dict(os.environ, XDG_RUNTIME_DIR=str(inst.runtime), QUARN_UI_MODE="batch",
                       QUARN_UI_VERBOSE="1",
                       QUARN_UI_FILE_CHECK="yes" if file_check else "no",
                       QUARN_UI_START_GAME="yes" if start_game else "no", **(env or {}))
    try:
        done = subprocess.run([*inst.program(), "quarn"], cwd=inst.root,
                              env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                              encoding="utf-8", errors="replace", timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"launcher still running after {RUN_LIMIT_S} s:\n{expired.stdout}")
    return ConsoleRun(done.returncode, done.stdout, done.stderr)


class CheckCase(ReleaseCase):
    """A release of one version; self.install() gives an installation at that version."""

    def install(self, files=None, internal=None, ui="console"):
        files = dict(self.versions[-1] if files is None else files)
        if internal is not None:
            files["data/internal.txt"] = internal.encode()
        return self.ws.installation([self.server.url], len(self.versions), files, ui=ui)

    def assertListGone(self, inst):
        for relative in (PACKED_LIST, UNPACKED_LIST):
            self.assertFalse(inst.path(relative).exists(), relative)

    def repairs_since(self, before):
        return sorted(p for p in self.server.paths()[before:] if p.startswith("/pds/Real/"))


def main():
    """road_fixture's entry, after taking --mask off the command line."""
    global MASK
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--mask", required=True)
    known, rest = parser.parse_known_args(sys.argv[1:])
    MASK = bytes.fromhex(known.mask)
    if len(MASK) != 4:
        raise SystemExit("--mask: eight hexadecimal digits")
    sys.argv = [sys.argv[0]] + rest
    road_fixture.main()
