"""The crash handler of the Windows build under Wine: crash_child.exe, installed as
launcher.exe, sets up the launcher's diagnostics and faults. Each fault must append its
report to launcher.RPT beside the program (UTF-16LE) and post one record to the report
server (127.0.0.1:80 inside the test namespace), with the 32-bit register layout: EAX to
EDI, CS:EIP, SS:ESP with EBP, DS ES FS GS and Flags, each 8 (segments 4) hex digits.

Wine runs the unhandled-exception filter as Windows does; the segment values it reports are
those of its own 32-bit segments under Linux (CS 0023, SS DS ES 002B, FS 006B, GS 0063), not
a Windows kernel's choice. The exit code is the exception code's low byte (0xC0000005 -> 5).

Every kind of crash is reported: faults, abort(), stack overflows on any thread, uncaught
C++ exceptions, and what a UI library built elsewhere lets escape from its export (its own
C++ run-time ends in the shared C run-time's abort(), another compiler's exception reaches
the unhandled-exception filter). Wine raises a stack overflow with about 2 KB of the stack
left to the filter, whatever guarantee the thread asked for: the report is made by the
handler's own thread while the crashed one waits.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path
from urllib.parse import parse_qsl

from wine_fixture import Scratch, Tools, exit_byte, main

TOOLS, OPTIONS, ARGV = Tools.from_arguments(
    ["--crash-child", "--crash-child-windowed", "--foreign-ui", "--report-host",
     "--with-display", "--report-server"])

OK = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
ACCESS_VIOLATION = 0xC0000005
STACK_OVERFLOW = 0xC00000FD
ABORT = 3  # abort()'s exit code; an uncaught C++ exception ends by abort() too
FOREIGN_CPP_EXCEPTION = 0xE06D7363

REGISTERS = re.compile(
    r"\nRegisters:\n"
    r"EAX:[0-9A-F]{8}\nEBX:[0-9A-F]{8}\nECX:[0-9A-F]{8}\nEDX:[0-9A-F]{8}\n"
    r"ESI:[0-9A-F]{8}\nEDI:[0-9A-F]{8}\n"
    r"CS:EIP:[0-9A-F]{4}:[0-9A-F]{8}\n"
    r"SS:ESP:[0-9A-F]{4}:[0-9A-F]{8}  EBP:[0-9A-F]{8}\n"
    r"DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}\n"
    r"Flags:[0-9A-F]{8}\n")
TIME = re.compile(r"ExceptionTime: \d{4}-\d\d-\d\d \[\d\d:\d\d:\d\d\]\n")
FAULT = re.compile(r"Fault address:  ([0-9A-F]{8}) ([0-9A-F]{2}):([0-9A-F]{8}) (.*)\n")
FRAME = re.compile(r"([0-9A-F]{8})  ([0-9A-F]{8})  ([0-9A-F]{4}):([0-9A-F]{8}) (.*)")
STACK_HEADER = "Address   Frame     Logical addr  Module\n"


class ReportServer:
    def __init__(self, folder, silent=False):
        self.record = folder / "requests"
        self.record.mkdir(exist_ok=True)
        reply = folder / "reply"
        reply.write_bytes(OK)
        answer = ["--silent"] if silent else ["--reply", str(reply)]
        self.process = subprocess.Popen(
            [sys.executable, OPTIONS.report_server, "--port", "80", "--record",
             str(self.record)] + answer, stdout=subprocess.PIPE)
        assert self.process.stdout.readline().strip() == b"ready"

    def requests(self):
        return [p.read_bytes() for p in sorted(self.record.glob("request-*"))
                if not p.name.endswith(".tmp")]

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def needs(*options):
    """Skips a case whose helper programs this run was not given (the code-page runs give
    the crash program alone)."""
    missing = [name for name in options if not getattr(OPTIONS, name)]
    return unittest.skipIf(missing, "not given: " + ", ".join(missing))


def form_fields(request):
    """The record's fields as a server decoding the form reads them."""
    body = request.partition(b"\r\n\r\n")[2].decode("utf-8")  # the manifest's code page
    return dict(parse_qsl(body, keep_blank_values=True, strict_parsing=True))


def call_stack(report):
    """The call-stack block of one report, as its record carries it."""
    return report.split("\nCall stack:\n")[1].split("\nStackDump:")[0]


def stack_dump(report):
    """The stack dump of one report, as its record carries it (no closing line feed)."""
    return report.split("\nStackDump:")[1][:-1]


def frames(report):
    lines = call_stack(report).split(STACK_HEADER)[1].splitlines()
    return [FRAME.fullmatch(line) for line in lines if not line.startswith("... ")]


def run(argv, cwd, env=None, wrapper=(), timeout=120):
    """A Windows program under Wine; `wrapper` comes before scripts/wine-run."""
    environment = dict(os.environ)
    environment.update(env or {})
    return subprocess.run([*map(str, wrapper), str(TOOLS.wine_run), *map(str, argv)],
                          cwd=str(cwd), env=environment, capture_output=True, timeout=timeout)


def read_reports(test, report_file):
    text = report_file.read_bytes().decode("utf-16-le")
    test.assertFalse(text.startswith("\ufeff"))
    starts = [m.start() for m in TIME.finditer(text)]
    test.assertTrue(starts and starts[0] == 0, text[:200])
    return [text[a:b] for a, b in zip(starts, starts[1:] + [len(text)])]


class CrashReport(unittest.TestCase):
    """crash_child.exe as launcher.exe, in a folder whose name holds what a form body
    must escape, so that every record shows its fields survive a server's decoding."""

    def setUp(self):
        self.scratch = Scratch()
        self.folder = self.scratch.__enter__()
        self.program = self.folder / "R&D 100%+ a=b" / "launcher.exe"
        self.program.parent.mkdir()
        shutil.copy(OPTIONS.crash_child, self.program)
        self.server = ReportServer(self.folder)

    def tearDown(self):
        self.server.stop()
        self.scratch.__exit__(None, None, None)

    def crash(self, mode, code=ACCESS_VIOLATION, receive_ms="5000", env=None, program=None,
              wrapper=()):
        """Runs the child in MODE; returns the seconds it took to end."""
        program = program or self.program
        started = time.monotonic()
        result = run([program, mode, "127.0.0.1", receive_ms], program.parent, env, wrapper)
        self.assertEqual(result.returncode, exit_byte(code),
                         f"{mode}: " + result.stderr.decode(errors="replace"))
        return time.monotonic() - started

    def reports(self, program=None):
        return read_reports(self, (program or self.program).with_suffix(".RPT"))

    def fallback_file(self):
        return self.program.parent / "WCLogTmp.RPT"

    def start_afresh(self):
        for leftover in [self.program.with_suffix(".RPT"), self.fallback_file(),
                         *self.server.record.iterdir()]:
            leftover.unlink(missing_ok=True)

    def assert_one_record_like_the_report(self, report):
        [request] = self.server.requests()
        fields = form_fields(request)
        self.assertEqual(fields["LogType"], "WCLOG_LAUNCHER_RPT")
        self.assertEqual(fields["NationCode"], "KR")
        self.assertEqual(fields["Context4"], call_stack(report))
        self.assertEqual(fields["Context5"], stack_dump(report))
        self.assertEqual(fields["Context8"], "MD5Item =     LoadStuff = ")
        return fields

    def test_fault_writes_the_report_beside_the_program_and_posts_one_record(self):
        self.crash("null")
        [report] = self.reports()
        fault = FAULT.search(report)
        self.assertIsNotNone(fault, report[:400])
        self.assertTrue(fault.group(4).endswith("\\R&D 100%+ a=b\\launcher.exe"), fault.group(4))
        self.assertNotEqual(fault.group(2), "00")  # a section of launcher.exe
        registers = REGISTERS.search(report)
        self.assertIsNotNone(registers, report[:800])
        # The fault is at EIP, and frames walk from EBP into launcher.exe's functions.
        eip = re.search(r"CS:EIP:[0-9A-F]{4}:([0-9A-F]{8})", report).group(1)
        self.assertEqual(eip, fault.group(1))
        found = frames(report)
        self.assertGreaterEqual(len(found), 3, report)
        self.assertTrue(all(f and f.group(5).endswith("launcher.exe") for f in found[:3]))
        self.assertIn("\nStackBase: ", report)
        self.assertIn("DumpSize: 2048", report)

        [request] = self.server.requests()
        head = request.partition(b"\r\n\r\n")[0]
        self.assertTrue(head.startswith(b"POST /api/logs/ HTTP/1.1\r\n"), head)
        self.assertIn(b"\r\nContent-Type: application/x-www-form-urlencoded\r\n", head)
        self.assertNotIn(b"User-Agent", head)
        # Decoded as a form, the record carries the file's texts as they are: the same
        # register block (not a widened one), and module paths with "&", "%" and "+".
        fields = self.assert_one_record_like_the_report(report)
        self.assertEqual(fields["Context3"], registers.group(0))
        self.assertEqual(fields["Context2"], "%s %s:%s\n" % fault.group(1, 2, 3))
        self.assertIn("\\R&D 100%+ a=b\\launcher.exe\n", fields["Context4"])
        self.assertTrue(self.fallback_file().exists())

    def test_reports_of_two_crashes_follow_one_another(self):
        self.crash("null")
        self.crash("badframe")
        first, second = self.reports()
        self.assertIsNotNone(REGISTERS.search(first))
        # A frame pointer that leads nowhere: the call stack is the faulting line alone.
        self.assertEqual(len(frames(second)), 1, call_stack(second)[:300])
        self.assertEqual(len(self.server.requests()), 2)

    def test_every_kind_of_crash_is_reported_in_the_file_and_the_record(self):
        # (mode, exit code, module of the first frames): abort() and an uncaught
        # exception end by abort()'s code; an overflow (on the main thread, on a thread
        # that made room for the handler itself, on one that made none, as a library's
        # does) leaves thousands of frames of the recursion, of which 80 are kept.
        cases = [
            ("abort", ABORT, "launcher.exe"),
            ("terminate", ABORT, "launcher.exe"),
            ("overflow", STACK_OVERFLOW, "launcher.exe"),
            ("threadoverflow", STACK_OVERFLOW, "launcher.exe"),
            ("rawthreadoverflow", STACK_OVERFLOW, "launcher.exe"),
        ]
        for mode, code, module in cases:
            with self.subTest(mode):
                self.start_afresh()
                self.crash(mode, code)
                [report] = self.reports()
                self.assertIsNotNone(REGISTERS.search(report), report[:800])
                found = frames(report)
                self.assertTrue(found[0] and found[0].group(5).endswith(module), report[:800])
                if code == STACK_OVERFLOW:
                    self.assertEqual(len(found), 80)
                    self.assertIn(" frames left out ...\n", call_stack(report))
                self.assert_one_record_like_the_report(report)

    @needs("crash_child_windowed", "with_display")
    def test_abort_of_a_windowed_program_shows_no_dialog(self):
        # On a desktop: a message box of the run-time would wait for a click.
        program = self.program.with_name("windowed.exe")
        shutil.copy(OPTIONS.crash_child_windowed, program)
        took = self.crash("abort", ABORT, program=program, wrapper=[OPTIONS.with_display])
        self.assertLess(took, 30)
        self.assertEqual(len(self.reports(program)), 1)
        self.assertEqual(len(self.server.requests()), 1)

    @needs("foreign_ui")
    def test_exception_escaping_a_library_built_elsewhere_is_reported(self):
        # Its own C++ run-time ends in abort(); another compiler's exception is seen by
        # the unhandled-exception filter. The call stack leads through the library.
        shutil.copy(OPTIONS.foreign_ui, self.program.with_name("UI.dll"))
        for fault, code in [("throw", ABORT), ("raise", FOREIGN_CPP_EXCEPTION)]:
            with self.subTest(fault):
                self.start_afresh()
                self.crash("library", code, env={"FOREIGN_UI_FAULT": fault})
                [report] = self.reports()
                self.assertTrue(any(f and f.group(5).endswith("\\UI.dll") for f in frames(report)),
                                call_stack(report))
                self.assert_one_record_like_the_report(report)

    def test_handling_that_cannot_finish_still_ends_the_process_by_the_fault(self):
        # The handler waits for a lock the crashed thread holds: the bound ends it (three
        # phases of 1 s, and ten seconds). The handler faults itself: it ends at once.
        for mode, bound in [("heldlock", 30), ("handlercrash", 10)]:
            with self.subTest(mode):
                self.start_afresh()
                took = self.crash(mode, receive_ms="1000")
                self.assertLess(took, bound)
                self.assertEqual(len(self.reports()), 1)
                self.assertEqual(self.server.requests(), [])
                self.assertFalse(self.fallback_file().exists())

    def test_report_server_that_never_answers_lets_the_process_end(self):
        self.server.stop()
        self.server = ReportServer(self.folder, silent=True)
        took = self.crash("null", receive_ms="2000")
        self.assertLess(took, 30)
        self.assertEqual(len(self.reports()), 1)
        self.assertEqual(len(self.server.requests()), 1)
        self.assertFalse(self.fallback_file().exists())  # undelivered: not kept

    def test_report_is_written_when_no_server_listens(self):
        self.server.stop()
        took = self.crash("null")
        self.assertLess(took, 60)
        self.assertEqual(len(self.reports()), 1)
        self.assertFalse(self.fallback_file().exists())


@needs("foreign_ui", "report_host")
class LauncherCrashReport(unittest.TestCase):
    """launcher.exe itself, with a UI.dll built elsewhere that fails in getObj: the report
    lands in launcher.RPT beside launcher.exe, the record reaches the build's report host
    (named to loopback in a hosts file of the run's own mount namespace)."""

    def setUp(self):
        self.scratch = Scratch()
        self.folder = self.scratch.__enter__()
        self.inst = self.folder / "install"
        (self.inst / "launcher").mkdir(parents=True)
        shutil.copy(TOOLS.file("launcher.exe"), self.inst / "launcher.exe")
        shutil.copy(OPTIONS.foreign_ui, self.inst / "UI.dll")
        (self.inst / "launcher/update.cfg").write_text(
            '<info code="QA"><first value="http://127.0.0.1:9"/></info>')
        self.hosts = self.folder / "hosts"
        self.hosts.write_text(f"127.0.0.1 localhost {OPTIONS.report_host}\n")
        self.server = ReportServer(self.folder)

    def tearDown(self):
        self.server.stop()
        self.scratch.__exit__(None, None, None)

    def test_exception_leaving_the_ui_library_is_reported_beside_launcher_exe(self):
        with_hosts = ["unshare", "--mount", "--", "sh", "-c",
                      'mount --bind "$0" /etc/hosts && exec "$@"', self.hosts]
        for fault, code in [("throw", ABORT), ("raise", FOREIGN_CPP_EXCEPTION)]:
            with self.subTest(fault):
                for leftover in [self.inst / "launcher.RPT", *self.server.record.iterdir()]:
                    leftover.unlink(missing_ok=True)
                result = run([self.inst / "launcher.exe", "quarn"], self.inst,
                             {"FOREIGN_UI_FAULT": fault}, with_hosts)
                self.assertEqual(result.returncode, exit_byte(code),
                                 result.stderr.decode(errors="replace"))
                [report] = read_reports(self, self.inst / "launcher.RPT")
                self.assertTrue(any(f and f.group(5).endswith("\\UI.dll") for f in frames(report)),
                                call_stack(report))
                [request] = self.server.requests()
                fields = form_fields(request)
                self.assertEqual(fields["NationCode"], "QA")
                self.assertEqual(fields["Context4"], call_stack(report))
                self.assertTrue((self.inst / "WCLogTmp.RPT").exists())


if __name__ == "__main__":
    main(ARGV)
