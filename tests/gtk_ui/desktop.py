"""A desktop for one test class: an Xvfb display of its own, the accessibility tree of the
windows on it (AT-SPI, read with pyatspi) and screenshots of its framebuffer as PNG.

Run the test script under desktop_session.sh so that GTK and pyatspi meet on one session
bus of their own; the bus starts the AT-SPI bus and registry when they are first asked for.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

import pyatspi

WAIT_S = 60  # generous for sanitizer builds on a loaded machine


class Display:
    """Xvfb on a free display number, with its screen kept as a file in `folder`."""

    def __init__(self, folder, width=1024, height=768):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-fbdir", str(self.folder)],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise AssertionError("Xvfb did not start")
        self.name = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def screenshot(self, target, extents=None):
        """Writes the screen (or the (x, y, width, height) part of it) to `target` as PNG."""
        data = (self.folder / "Xvfb_screen0").read_bytes()
        write_png(Path(target), *xwd_pixels(data, extents))


def xwd_pixels(data, extents):
    """(width, height, rows of RGB bytes) of an XWD image with 32 bits a pixel."""
    fields = struct.unpack(">25I", data[:100])
    if fields[0] > 4096:  # written in little-endian order
        fields = struct.unpack("<25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    little = fields[7] == 0
    bits, stride, ncolors = fields[11], fields[12], fields[19]
    if bits != 32:
        raise AssertionError(f"screenshots need 32 bits a pixel, the screen has {bits}")
    start = header + ncolors * 12
    x, y, w, h = extents or (0, 0, width, height)
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    rows = []
    for row in range(y, y + h):
        line = data[start + row * stride + x * 4:start + row * stride + (x + w) * 4]
        rgb = bytearray(w * 3)
        # Pixels are 0x00RRGGBB words: B, G, R, X in memory on a little-endian server.
        order = (2, 1, 0) if little else (1, 2, 3)
        for channel, offset in enumerate(order):
            rgb[channel::3] = line[offset::4]
        rows.append(bytes(rgb))
    return w, h, rows


def write_png(target, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_suffix(".part")
    partial.write_bytes(b"\x89PNG\r\n\x1a\n" +
                        chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    partial.replace(target)


# --- the accessibility tree -------------------------------------------------------------------

def walk(node):
    """Every node below (and with) `node`; nodes that vanish on the way are skipped."""
    try:
        children = list(node)
    except Exception:
        return
    yield node
    for child in children:
        if child is not None:
            yield from walk(child)


def frames(title):
    """The top-level windows titled `title` of every application on the desktop."""
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for app in desktop:
        if app is None:
            continue
        try:
            app.clearCache()
        except Exception:
            pass
        for child in app:
            if child is not None and child.getRoleName() == "frame" and child.name == title:
                found.append(child)
    return found


class Window:
    """One top-level window as a screen reader sees it."""

    def __init__(self, frame):
        self.frame = frame

    def nodes(self):
        return list(walk(self.frame))

    def text(self, description):
        """The text of the label described as `description` ("Status", "Activity", ...)."""
        for node in self.nodes():
            if node.getRoleName() == "label" and node.description == description:
                return node.name
        return None

    def showing(self, description):
        # GTK 4.8 leaves hidden widgets out of the tree (and sets no "showing" state).
        return self.text(description) is not None

    def app_nodes(self):
        """The nodes of every window of the window's application (its popovers included)."""
        try:
            app = self.frame.getApplication()
        except Exception:
            return self.nodes()
        return list(walk(app)) if app is not None else self.nodes()

    def button(self, name):
        for node in self.nodes():
            if node.getRoleName() == "push button" and node.name == name:
                return node
        raise AssertionError(f"no button {name!r} in {self.frame.name!r}")

    def node(self, role, name):
        """The first node of `role` ("push button", "spin button", ...) named `name`, or
        whose name matches it when it is a compiled pattern; None when there is none.
        Popovers count as the window's: they are looked for in the whole application."""
        for node in self.app_nodes():
            if node.getRoleName() != role:
                continue
            if (name.fullmatch(node.name or "") if hasattr(name, "fullmatch")
                    else node.name == name):
                return node
        return None

    def has_button(self, name):
        return self.node("push button", name) is not None

    def press(self, role, name):
        node = self.node(role, name)
        if node is None:
            raise AssertionError(f"no {role} {name!r} in {self.frame.name!r}")
        node.queryAction().doAction(0)

    def description(self, role, name):
        node = self.node(role, name)
        return node.description if node is not None else None

    def enabled(self, name):
        return self.button(name).getState().contains(pyatspi.STATE_SENSITIVE)

    def click(self, name):
        self.button(name).queryAction().doAction(0)

    def texts(self):
        """Every label's (description, text), for failure messages."""
        return [(node.description, node.name) for node in self.nodes()
                if node.getRoleName() == "label"]

    def extents(self):
        box = self.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)


def wait_until(predicate, what, limit_s=WAIT_S, alive=None, seen=None):
    """Polls `predicate` until it gives something true; returns that, or fails saying `what`
    (and what `seen()` returns then). `alive` (a Popen) ends the wait early when that
    process ended."""
    deadline = time.monotonic() + limit_s
    last_error = None
    while time.monotonic() < deadline:
        try:
            result = predicate()
            if result:
                return result
        except Exception as error:  # a node that went away between two calls
            last_error = error
        if alive is not None and alive.poll() is not None:
            raise AssertionError(f"the launcher ended ({alive.returncode}) before {what}")
        time.sleep(0.1)
    shown = ""
    if seen is not None:
        try:
            shown = f", seen: {seen()!r}"
        except Exception as error:
            shown = f", seen: {error}"
    raise AssertionError(f"timed out waiting for {what} (last error: {last_error}{shown})")
