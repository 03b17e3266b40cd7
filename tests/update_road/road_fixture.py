"""A publisher's release served by nginx on loopback, and installations that update from it.

Shared by the end-to-end tests that run the real launcher against a real server tree.

    tools, argv = Tools.from_arguments()      # built binaries and the check key (see below)
    with Workspace(tools) as ws:              # a scratch folder, removed again with its servers
        release = ws.publish([v1, v2, v3])    # game folders -> `quarn-publish release` tree
        server = ws.serve(release)            # nginx on the release's 127.0.0.1 port
        inst = ws.installation([server.url], version=1, files=v1)
        run = inst.run()                      # the launcher with the recording UI, to its end
        assert run.statuses()[-1] == "UPDATE_COMPLETE."
        assert inst.game_files() == v3

Game folders are dicts of relative path -> bytes. Every path the tests get is absolute.
ReleaseCase does the above once per TestCase class; a test script ends in
`if __name__ == "__main__": main()`.

Tools come from the command line of the test script, which CMake writes:
    --bin DIR       the build's bin/ (launcher, libAZMain.so, libUI.so, quarn-publish)
    --ui-lib FILE   the recording UI library
    --key FILE      public half of the build's check key
    --sign-key FILE private half of the build's development release key
    --legacy-launcher FILE  the launcher as built with release signatures not required
                    (only for cases with `signed = False`)
    --archive-lib FILE  an archive library installed in place of the build's own (the
                    conformance kit's, say)
    --windows       --bin is a Windows build's bin/: launcher.exe, AZMain.dll, UI.dll run
                    under Wine (--wine-run, scripts/wine-run) in the Windows layout, the
                    three files in the installation's root; --publish names the Linux
                    build's quarn-publish, and --key and --sign-key are the Windows build's
Anything after them goes to unittest.

Releases are signed (release.sig beside the lists) and installations run the launcher
that requires it, as the publisher and the launcher are built by default. A ReleaseCase
with `signed = False` publishes without a statement and runs the legacy launcher, as
servers made before statements are served. Whatever a test changes on a signed server the
fixture signs again, as the publisher would (`resign=False` leaves the old statement).

The launcher opens a BitTorrent session: run these tests only inside a network namespace that
holds nothing but loopback (`require_isolated_network` skips them elsewhere). Started by root,
nginx serves as `nobody`, so everything served and the folders above it are world-readable.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

LAUNCHER_DIR = "launcher"
UPDATE_DIR = "launcher/update"
RUN_LIMIT_S = 90  # a whole launcher run, generous for sanitizer builds on small machines


class Tools:
    def __init__(self, bin_dir, recording_ui, public_key, sign_key, legacy_launcher=None,
                 windows=None, archive_library=None):
        self.bin = Path(bin_dir).resolve()
        self.launcher = self.bin / "launcher"
        self.legacy_launcher = Path(legacy_launcher).resolve() if legacy_launcher else None
        self.sign_key = Path(sign_key).resolve()
        self.archive_library = self.bin / "libAZMain.so"
        self.console_ui = self.bin / "libUI.so"
        self.publish = self.bin / "quarn-publish"
        self.recording_ui = Path(recording_ui).resolve()
        self.public_key = Path(public_key).resolve()
        self.wine_run = None  # the Windows build: (wine-run, publisher)
        if windows:
            self.wine_run = Path(windows[0]).resolve()
            self.publish = Path(windows[1]).resolve()
            self.launcher = self.bin / "launcher.exe"
            self.archive_library = self.bin / "AZMain.dll"
            self.console_ui = self.bin / "UI.dll"
        if archive_library:
            self.archive_library = Path(archive_library).resolve()

    @property
    def windows(self):
        return self.wine_run is not None

    @staticmethod
    def from_arguments(argv=None):
        """Parses the fixture's options off sys.argv; returns (tools, the rest for unittest)."""
        argv = sys.argv if argv is None else argv
        parser = argparse.ArgumentParser(add_help=False)
        parser.add_argument("--bin", required=True)
        parser.add_argument("--ui-lib", required=True)
        parser.add_argument("--key", required=True)
        parser.add_argument("--sign-key", required=True)
        parser.add_argument("--legacy-launcher")
        parser.add_argument("--archive-lib")
        parser.add_argument("--windows", action="store_true")
        parser.add_argument("--wine-run")
        parser.add_argument("--publish")
        parser.add_argument("--launcher")  # another build of the launcher than --bin's
        known, rest = parser.parse_known_args(argv[1:])
        windows = (known.wine_run, known.publish) if known.windows else None
        tools = Tools(known.bin, known.ui_lib, known.key, known.sign_key, known.legacy_launcher,
                      windows, known.archive_lib)
        if known.launcher:
            tools.launcher = Path(known.launcher).resolve()
        return tools, [argv[0]] + rest


def small_file_systems_possible(inst):
    """Whether a test can give the launcher of `inst` small file systems of its own.

    On Linux the launcher runs in a mount namespace of its own (`with_mounts`). Under Wine
    that would not do: Wine's server opens the files, and it lives outside the launcher's
    namespace, so it would write where the launcher measured another file system. There the
    mounts are made in the test's own namespace instead, where the server sees them too,
    and undone when the workspace is: scripts/test runs its passes in a mount namespace of
    their own and says so with QUARN_OWN_MOUNTS=1 (the machine's mounts stay untouched)."""
    if inst.tools.windows:
        return os.environ.get("QUARN_OWN_MOUNTS") == "1"
    probe = subprocess.run(["unshare", "--mount", "--", "mount", "-t", "tmpfs", "-o", "size=64k",
                            "tmpfs", str(inst.path(LAUNCHER_DIR))], capture_output=True)
    return probe.returncode == 0


def with_mounts(inst, script):
    """A prefix that runs the launcher after `script` (shell, in the installation) mounted
    what the launcher is to see (see small_file_systems_possible)."""
    run = ["sh", "-c", script + ' && exec "$0" "$@"']
    return run if inst.tools.windows else ["unshare", "--mount", "--", *run]


def unmount_below(folder):
    """Undoes every mount inside `folder`, the innermost first."""
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        # Blanks and the like are written as octal escapes there.
        points = [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m[1], 8)), line.split()[1])
                  for line in mounts]
    inside = [p for p in points if p.startswith(str(folder) + "/")]
    for point in sorted(inside, key=len, reverse=True):
        subprocess.run(["umount", "-l", point], capture_output=True)


def launchers_at_once(tools, wanted):
    """How many launchers a test may run side by side: every installation has a
    single-updater mutex of its own, under Wine too, so all of them."""
    return wanted


def require_isolated_network():
    """Skips the calling test case unless only loopback is up (see the module comment)."""
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    if any(": lo:" not in line for line in links.splitlines() if line.strip()):
        raise unittest.SkipTest("not in an isolated network namespace")


def free_port():
    """A loopback port nothing listens on now (also serves as a server that is down)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def publish(tools, *arguments):
    """Runs quarn-publish; returns its standard output, raises with its message on failure."""
    done = subprocess.run([str(tools.publish), "--quiet", *map(str, arguments)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"quarn-publish {arguments[0]} failed: {done.stderr.strip()}")
    return done.stdout


def write_tree(root, files):
    """Writes a dict of relative path -> bytes below root (None: an empty folder)."""
    for relative, content in files.items():
        target = Path(root) / relative
        if content is None:
            target.mkdir(parents=True, exist_ok=True)
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)


def read_tree(root, skip=()):
    """The files below root as relative path -> bytes, leaving out the folders in skip."""
    root = Path(root)
    files = {}
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if any(relative == s or relative.startswith(s + "/") for s in skip):
            continue
        if path.is_file():
            files[relative] = path.read_bytes()
    return files


# --- urlinfo_new.ini -------------------------------------------------------------------------

STEP_KEYS = ("version", "torrenturl", "fileurl", "subfileurl", "validation")


def parse_urlinfo(text):
    """The steps of an urlinfo_new.ini as a list of dicts (keys of STEP_KEYS), in file order."""
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    count = int(sections.get("updateinfo", {}).get("updateindex", "0"))
    return [dict(sections[str(n)]) for n in range(1, count + 1)]


def render_urlinfo(steps):
    lines = ["[updateinfo]", f"updateindex={len(steps)}"]
    for n, step in enumerate(steps, 1):
        lines.append(f"[{n}]")
        lines += [f"{key}={step.get(key, '')}" for key in STEP_KEYS]
    return "\n".join(lines) + "\n"


# --- release statements ----------------------------------------------------------------------

STATEMENT = "release.sig"
FILE_MANIFEST = "FileManifest.gz"
FILE_DROPS = "FileDrops.txt"
STATEMENT_HEADER = "quarn release statement 1\n"


def sha256_line(data):
    return f"{len(data)} {hashlib.sha256(data).hexdigest()}"


def steps_in(urlinfo_bytes):
    """(version, fileurl) of every numbered section that names both, leniently: junk
    lists are signed too, to reach the launcher's reader."""
    sections, current = {}, None
    for line in urlinfo_bytes.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    found = []
    for name, keys in sections.items():
        if name.isdigit() and keys.get("fileurl") and keys.get("version", "").isdigit():
            found.append((int(keys["version"]), keys["fileurl"]))
    return found


def statement_body(www, urlinfo_bytes, serial, expires, filelist_bytes=None):
    """The statement the publisher writes for this step list, over the archives as they
    lie in www/pds now, and over the tree's file manifest and list of dropped files when it
    serves them."""
    if filelist_bytes is None:
        filelist_bytes = (Path(www) / "Update/Files/pure/FileInfo.dat").read_bytes()
    lines = [STATEMENT_HEADER.rstrip("\n"), f"serial {serial}", f"expires {expires}",
             f"list urlinfo_new.ini {sha256_line(urlinfo_bytes)}",
             f"list FileInfo.dat {sha256_line(filelist_bytes)}"]
    for name in (FILE_MANIFEST, FILE_DROPS):
        served = Path(www) / "Update/Files/pure" / name
        if served.is_file():
            lines.append(f"list {name} {sha256_line(served.read_bytes())}")
    seen = set()
    for version, fileurl in steps_in(urlinfo_bytes):
        archive = Path(www) / "pds" / fileurl.replace("\\", "/")
        if fileurl in seen or not archive.is_file():
            continue
        seen.add(fileurl)
        lines.append(f"step {version} {sha256_line(archive.read_bytes())} {fileurl}")
    return "\n".join(lines) + "\n"


def sign_statement(tools, body):
    """body + its Ed25519 signature line, signed by openssl with the release key."""
    with tempfile.TemporaryDirectory() as folder:
        message = Path(folder) / "body"
        message.write_text(body, encoding="utf-8")
        signature = subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-inkey", str(tools.sign_key), "-rawin", "-in",
             str(message)], capture_output=True, check=True).stdout
    return body + "signature " + signature.hex() + "\n"


def read_statement(path):
    """The statement's lines as (key, rest) pairs, its signature line left out."""
    pairs = []
    for line in Path(path).read_text(encoding="utf-8").splitlines()[1:]:
        key, _, rest = line.partition(" ")
        if key != "signature":
            pairs.append((key, rest))
    return pairs


# --- the server side -------------------------------------------------------------------------

class Release:
    """A tree made by `quarn-publish release`; www/ is what its server serves."""

    def __init__(self, tools, tree, port, versions, signed=True):
        self.tools = tools
        self.signed = signed
        self.tree = Path(tree)
        self.www = self.tree / "www"
        self.port = port
        self.url = f"http://127.0.0.1:{port}"
        self.versions = versions  # the game folders, version 1 first

    def urlinfo_path(self):
        return self.www / "Update/Files/pure/urlinfo_new.ini"

    def steps(self):
        return parse_urlinfo(self.urlinfo_path().read_text(encoding="utf-8"))

    def step(self, version):
        return next(s for s in self.steps() if int(s["version"]) == version)

    def archive(self, version):
        return self.www / "pds" / self.step(version)["fileurl"]

    def torrent(self, version):
        return self.www / "pds" / self.step(version)["torrenturl"]

    def put(self, relative, content):
        """Serves `content` (bytes or text) at /relative; returns its full address."""
        target = self.www / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        os.chmod(target.parent, 0o755)
        target.write_bytes(content.encode() if isinstance(content, str) else content)
        return f"{self.url}/{relative}"

    def put_urlinfo(self, name, steps_or_text, resign=True, filelist_bytes=None):
        """Serves another list of steps at /variants/NAME/urlinfo_new.ini (with a statement
        beside it on a signed release, stating `filelist_bytes` as its FileInfo.dat,
        default the release's own); returns the base address for [DOWNLOADPATH] URLINFO
        in data/internal.txt."""
        text = steps_or_text if isinstance(steps_or_text, str) else render_urlinfo(steps_or_text)
        self.put(f"variants/{name}/urlinfo_new.ini", text)
        # The file manifest and the drops are fetched from where the lists are, as the
        # release's own.
        for listed in (FILE_MANIFEST, FILE_DROPS):
            served = self.www / "Update/Files/pure" / listed
            if served.is_file():
                self.put(f"variants/{name}/{listed}", served.read_bytes())
        if self.signed and resign:
            serial, expires = self.statement_times()
            self.put(f"variants/{name}/{STATEMENT}", sign_statement(
                self.tools, statement_body(self.www, text.encode(), serial, expires,
                                           filelist_bytes)))
        return f"{self.url}/variants/{name}"

    def statement_path(self):
        return self.www / "Update/Files/pure" / STATEMENT

    def statement_times(self):
        """(serial, expires) of the release's statement."""
        values = dict(read_statement(self.statement_path()))
        return int(values["serial"]), int(values["expires"])

    def resign(self, serial=None, expires=None):
        """Signs the release's statement again over what www/ holds now, keeping its serial
        and expiry unless given."""
        old_serial, old_expires = self.statement_times()
        body = statement_body(self.www, self.urlinfo_path().read_bytes(),
                              old_serial if serial is None else serial,
                              old_expires if expires is None else expires)
        self.statement_path().write_text(sign_statement(self.tools, body), encoding="utf-8")

    def check_value(self, path):
        return publish(self.tools, "check", "--key", self.tools.public_key, path).strip()

    def republish_step(self, version, archive_bytes, seeds=None, resign=True):
        """Replaces a step's archive, its .torrent (web seeds: `seeds`, default the
        release's own) and its check value in urlinfo_new.ini, and signs the release
        again unless `resign` is false."""
        archive = self.archive(version)
        archive.write_bytes(archive_bytes)
        seeds = seeds or [f"{self.url}/pds/{self.step(version)['fileurl']}"]
        torrent = self.torrent(version)
        torrent.unlink()
        publish(self.tools, "torrent", "--out", torrent,
                *[a for s in seeds for a in ("--seed", s)], archive)
        steps = self.steps()
        for s in steps:
            if int(s["version"]) == version:
                s["validation"] = self.check_value(archive)
        self.urlinfo_path().write_text(render_urlinfo(steps), encoding="utf-8")
        if self.signed and resign:
            self.resign()


class Server:
    """nginx serving a release tree; `directives` go into its server block (limit_rate ...)."""

    def __init__(self, release, directives=""):
        self.release = release
        self.url = release.url
        conf = (release.tree / "nginx.conf").read_text()
        if directives:
            conf = conf.replace("        root www;\n", f"        root www;\n        {directives}\n")
        self.conf = release.tree / f"nginx-{time.monotonic_ns()}.conf"
        self.conf.write_text(conf)
        self.process = subprocess.Popen(
            ["nginx", "-p", str(release.tree), "-e", "logs/error.log", "-c", self.conf.name],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", release.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    error_log = release.tree / "logs/error.log"
                    raise AssertionError("nginx did not start: " + (
                        error_log.read_text() if error_log.exists() else "no error log"))
                time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # A stopped master leaves no worker behind that still holds the port.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.release.port), timeout=0.2).close()
                time.sleep(0.05)
            except OSError:
                return

    def requests(self):
        """(method, path, status) of every request so far, in order."""
        log = self.release.tree / "logs/access.log"
        if not log.exists():
            return []
        found = []
        for line in log.read_text(errors="replace").splitlines():
            match = re.search(r'"(\w+) (\S+) HTTP/[\d.]+" (\d+)', line)
            if match:
                found.append((match[1], match[2], int(match[3])))
        return found

    def paths(self):
        return [path for _, path, _ in self.requests()]


# --- the installation side -------------------------------------------------------------------

class Run:
    """What one launcher run reported to the recording UI."""

    def __init__(self, returncode, lines, stderr=""):
        self.returncode = returncode
        self.lines = lines
        self.stderr = stderr

    def values(self, call):
        prefix = call + " "
        return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def statuses(self):
        return self.values("setStatus")

    def pairs(self, call):
        return [tuple(map(int, v.split())) for v in self.values(call)]

    def logged(self, text):
        return any(line.endswith(" " + text) for line in self.lines
                   if line.startswith(("writeLog ", "writeLogW ")))

    def log_lines(self):
        """The text of every log line, narrow and wide, in order."""
        return [line.split(" ", 1)[1] for line in self.lines
                if line.startswith(("writeLog ", "writeLogW "))]

    def logged_start(self, prefix):
        return any(line.startswith(prefix) for line in self.log_lines())

    def __str__(self):
        shown = [line for line in self.lines if "Progress" not in line and "Rate" not in line]
        return (f"exit {self.returncode}; UI calls without progress:\n  " + "\n  ".join(shown)
                + (f"\nstandard error:\n{self.stderr}" if self.stderr else ""))


class LauncherProcess:
    """A launcher started in the background, watched through its recording UI log."""

    def __init__(self, installation, popen, log, stderr):
        self.installation = installation
        self.popen = popen
        self.log = log
        self.stderr = stderr

    def lines(self):
        return self.log.read_text(errors="replace").splitlines() if self.log.exists() else []

    def wait_for(self, predicate, limit_s=60):
        """Polls the UI log until predicate(lines) holds; False when the launcher ended or
        the limit passed first."""
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            if predicate(self.lines()):
                return True
            if self.popen.poll() is not None:
                return predicate(self.lines())
            time.sleep(0.005)
        return False

    def kill(self):
        self.popen.send_signal(signal.SIGKILL)
        self.popen.wait()

    def finish(self, limit_s=RUN_LIMIT_S, expect_exit=0):
        """Waits for the end of the run. An exit code other than expect_exit (a sanitizer
        report, a crash) fails the test; None accepts any."""
        try:
            code = self.popen.wait(limit_s)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"launcher still running after {limit_s} s:\n"
                                 + "\n".join(self.lines()[-30:]))
        run = Run(code, self.lines(), self.stderr.read_text(errors="replace"))
        if expect_exit is not None and self.installation.tools.windows:
            expect_exit &= 0xFF  # what Wine's own process returns of a Windows exit code
        if expect_exit is not None and code != expect_exit:
            raise AssertionError(f"launcher ended with {code}, not {expect_exit}: {run}"
                                 + self.crash_report())
        return run

    def crash_report(self):
        """The crash handler's report beside the program (UTF-16LE), for a failed run."""
        root = self.installation.root
        for report in (root / "launcher.RPT", root / LAUNCHER_DIR / "launcher.RPT"):
            if report.is_file():
                return "\ncrash report:\n" + report.read_bytes().decode("utf-16-le", "replace")
        return ""


class Installation:
    """A game installation: the launcher and its libraries in launcher/, update.cfg naming
    the servers, and version.cfg when a version is given."""

    def __init__(self, tools, root, servers, version=None, files=None, ui="recording",
                 legacy=False):
        self.tools = tools
        self.root = Path(root)
        self.runtime = self.root.parent / (self.root.name + ".run")
        self.runtime.mkdir(parents=True)
        launcher = self.root / LAUNCHER_DIR
        launcher.mkdir(parents=True)
        ui_library = tools.recording_ui if ui == "recording" else tools.console_ui
        if tools.windows:
            # launcher.exe and its libraries in the installation's root.
            self.program_files = ("launcher.exe", "AZMain.dll", "UI.dll")
            self.archive_library = self.root / "AZMain.dll"
            shutil.copy2(tools.legacy_launcher if legacy else tools.launcher,
                         self.root / "launcher.exe")
            if tools.archive_library.exists():  # not built yet in every Windows tree
                shutil.copy2(tools.archive_library, self.root / "AZMain.dll")
            shutil.copy2(ui_library, self.root / "UI.dll")
        else:
            self.program_files = ()
            self.archive_library = launcher / "libAZMain.so"
            shutil.copy2(tools.legacy_launcher if legacy else tools.launcher,
                         launcher / "launcher")
            shutil.copy2(tools.archive_library, self.archive_library)
            shutil.copy2(ui_library, launcher / "libUI.so")
        first, second = (list(servers) + list(servers))[:2]
        self.write("launcher/update.cfg", update_cfg(first, second))
        if version is not None:
            self.set_version(version)
        write_tree(self.root, files or {})
        self.runs = 0

    def named(self, relative):
        """A file of the installation as the launcher names it in its log: the root as the
        system writes it, then the launcher's own "/" joins."""
        return f"{host_path(self.tools, self.root)}/{relative}"

    def write(self, relative, content):
        write_tree(self.root, {relative: content.encode() if isinstance(content, str) else content})

    def path(self, relative):
        return self.root / relative

    def updater_mutex_file(self):
        """The lock file of this installation's single-updater mutex (Linux): "QuarnUpdate-"
        and the first 32 hex digits of the SHA-256 of the folder's real path."""
        digest = hashlib.sha256(os.fsencode(os.path.realpath(self.root))).hexdigest()[:32]
        return self.runtime / f"QuarnUpdate-{digest}.mutex"

    def set_version(self, version):
        self.write("launcher/version.cfg", version_cfg(version))

    def serial(self):
        """The release serial the launcher last accepted, None without one."""
        path = self.path("launcher/release.serial")
        return int(path.read_text()) if path.exists() else None

    def state(self):
        """Everything in the installation but the launcher's download folder, for
        "nothing changed" comparisons."""
        return read_tree(self.root, skip=(UPDATE_DIR, *self.program_files))

    def version(self):
        """The version recorded in launcher/version.cfg, None without one."""
        path = self.path("launcher/version.cfg")
        if not path.exists():
            return None
        match = re.search(r'<version value="(-?\d+)"', path.read_text())
        return int(match[1]) if match else None

    def game_files(self):
        """Every file outside launcher/ (what the steps installed)."""
        return read_tree(self.root, skip=(LAUNCHER_DIR, *self.program_files))

    def update_files(self):
        """Names of the files left in launcher/update."""
        folder = self.path(UPDATE_DIR)
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def program(self):
        """The command that runs this installation's launcher (without its arguments)."""
        if self.tools.windows:
            return [str(self.tools.wine_run), str(self.path("launcher.exe"))]
        return [str(self.path("launcher/launcher"))]

    def start(self, wait_status="UPDATE_", env=None, prefix=()):
        """Starts the launcher; the recording UI's run() returns once a status starting
        with wait_status arrived, which shuts the launcher down. `prefix` is a command the
        launcher's own command line is handed to (it must exec it)."""
        self.runs += 1
        log = self.root.parent / f"{self.root.name}.ui-{self.runs}.log"
        environment = dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime),
                           RECORDING_UI_LOG=host_path(self.tools, log),
                           RECORDING_UI_WAIT_MS=str(RUN_LIMIT_S * 1000))
        if wait_status:
            environment["RECORDING_UI_WAIT_STATUS"] = wait_status
        environment.update(env or {})
        stderr = log.with_suffix(".stderr")
        with open(stderr, "wb") as errors:
            popen = subprocess.Popen([*prefix, *self.program(), "quarn"],
                                     cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=errors)
        return LauncherProcess(self, popen, log, stderr)

    def run(self, wait_status="UPDATE_", env=None, expect_exit=0, prefix=()):
        return self.start(wait_status, env, prefix).finish(expect_exit=expect_exit)


def host_path(tools, path):
    """A path as the launcher's own programs name it (Z:\\... under Wine)."""
    if not tools.windows:
        return str(path)
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# Under Wine a failure's reason is the words of Wine's message table for the Windows error,
# where Linux gives the C library's. Windows itself words two of them otherwise: "There is
# not enough space on the disk." and "Access is denied."
WINE_WORDS = {
    "No space left on device": "Disk full",
    "Operation not permitted": "Access denied",
}


def system_words(tools, linux_words):
    """The reason the launcher passes on for an error Linux words as `linux_words`."""
    return WINE_WORDS[linux_words] if tools.windows else linux_words


def update_cfg(first, second, code="QA"):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            f'<info code="{code}">\n\t<first value="{first}"/>\n\t<second value="{second}"/>\n'
            '</info>\n')


def version_cfg(version):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            f'<info>\n\t<version value="{version}"/>\n</info>\n')


def internal_txt(sections):
    """data/internal.txt from {section: {key: value}}."""
    lines = []
    for section, keys in sections.items():
        lines.append(f"[{section}]")
        lines += [f"{key}={value}" for key, value in keys.items()]
    return "\n".join(lines) + "\n"


class ReleaseCase(unittest.TestCase):
    """A TestCase with one workspace, release and server for the whole class: set `versions`
    (game folders) and use self.install(...) for a fresh installation per test."""

    versions = []
    modes = None  # {relative path: mode} of the game's files, as Workspace.publish takes it
    signed = True  # False: no release statement, the legacy launcher
    tools = None  # set by main()

    @classmethod
    def setUpClass(cls):
        require_isolated_network()
        cls.ws = Workspace(cls.tools)
        try:
            cls.release = cls.ws.publish(cls.versions, modes=cls.modes, signed=cls.signed)
            cls.server = cls.ws.serve(cls.release)
        except BaseException:
            cls.ws.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.ws.close()

    def install(self, version=None, files=None, servers=None):
        return self.ws.installation(servers or [self.server.url], version, files,
                                    legacy=not self.signed)


def main():
    """Entry of a test script: the fixture's options, then unittest (77 when the network
    is not isolated, which ctest counts as skipped)."""
    ReleaseCase.tools, argv = Tools.from_arguments()
    try:
        require_isolated_network()
    except unittest.SkipTest as skipped:
        print(f"skipped: {skipped}")
        sys.exit(77)
    unittest.main(module="__main__", argv=argv)


class Workspace:
    """A scratch folder holding releases, their servers and installations; leaving it stops
    every server it started and removes the folder (QUARN_KEEP_WORK=1 keeps it)."""

    def __init__(self, tools):
        self.tools = tools
        # Korean, Thai and Latin-1 letters, as in players' installation paths: every path
        # the launcher meets in these tests lies outside ASCII. QUARN_ROAD_LETTERS names a
        # folder of other letters to hold everything instead (one script, or a long name).
        letters = os.environ.get("QUARN_ROAD_LETTERS")
        if letters:
            self.root = Path(tempfile.mkdtemp(prefix="update-road-")) / letters
            self.root.mkdir()
            os.chmod(self.root.parent, 0o755)
        else:
            self.root = Path(tempfile.mkdtemp(prefix="update-road-게임-เกม-Über-"))
        os.chmod(self.root, 0o755)
        self.servers = []
        self.count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for server in self.servers:
            server.stop()
        self.servers.clear()
        if os.environ.get("QUARN_KEEP_WORK") == "1":
            print(f"kept {self.root}", file=sys.stderr)
        else:
            if self.tools.windows:
                unmount_below(self.root)
            shutil.rmtree(self.scratch, ignore_errors=True)

    @property
    def scratch(self):
        """The folder that was made for the workspace (the root, or the one above it)."""
        return self.root.parent if os.environ.get("QUARN_ROAD_LETTERS") else self.root

    def folder(self, stem):
        self.count += 1
        path = self.root / f"{stem}{self.count}"
        path.mkdir()
        os.chmod(path, 0o755)
        return path

    def publish(self, versions, port=None, servers=(), modes=None, signed=True, sign_options=(),
                release_options=()):
        """Publishes game folders as versions 1, 2, ... into a release for a port (default a
        free one); `servers` are the web-seed bases (default the release's own address);
        `modes` maps relative paths to the mode their files have in every version; signed
        with the release key unless `signed` is false (`sign_options`: --serial ...);
        `release_options` go to the command as they are (--tracker ...)."""
        work = self.folder("release")
        games = []
        for n, files in enumerate(versions, 1):
            games.append(work / f"v{n}")
            games[-1].mkdir()
            write_tree(games[-1], files)
            for relative, mode in (modes or {}).items():
                if relative in files:
                    os.chmod(games[-1] / relative, mode)
        port = port or free_port()
        # Served on this machine: its web seeds are on loopback on purpose.
        publish(self.tools, "release", "--key", self.tools.public_key, "--out", work / "tree",
                "--port", port, "--allow-loopback", *[a for s in servers for a in ("--server", s)],
                *(("--sign-key", self.tools.sign_key, *sign_options) if signed else ("--unsigned",)),
                *release_options, *games)
        for path in [work / "tree", *(work / "tree").rglob("*")]:
            os.chmod(path, 0o755 if path.is_dir() else 0o644)
        return Release(self.tools, work / "tree", port, versions, signed)

    def serve(self, release, directives=""):
        server = Server(release, directives)
        self.servers.append(server)
        return server

    def stop(self, server):
        server.stop()
        self.servers.remove(server)

    def installation(self, servers, version=None, files=None, ui="recording", legacy=False):
        return Installation(self.tools, self.folder("install") / "game", servers, version,
                            files, ui, legacy)
