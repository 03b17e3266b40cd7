"""The crash handler of the Windows build under Wine: crash_child.exe, installed as
launcher.exe, sets up the launcher's diagnostics and faults. Each fault must append its
report to launcher.RPT beside the program (UTF-16LE) and post one record to the report
server (127.0.0.1:80 inside the test namespace), with the 32-bit register layout: EAX to
EDI, CS:EIP, SS:ESP with EBP, DS ES FS GS and Flags, each 8 (segments 4) hex digits.

Wine runs the unhandled-exception filter as Windows does; the segment values it reports are
those of its own 32-bit segments under Linux (CS 0023, SS DS ES 002B, FS 006B, GS 0063), not
a Windows kernel's choice. The exit code is the exception code's low byte (0xC0000005 -> 5).
"""

import re
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

from wine_fixture import Scratch, Tools, exit_byte, main, run_wine

TOOLS, OPTIONS, ARGV = Tools.from_arguments(["--crash-child", "--report-server"])

OK = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
ACCESS_VIOLATION = 0xC0000005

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


class ReportServer:
    def __init__(self, folder):
        self.record = folder / "requests"
        self.record.mkdir()
        reply = folder / "reply"
        reply.write_bytes(OK)
        self.process = subprocess.Popen(
            [sys.executable, OPTIONS.report_server, "--port", "80", "--record",
             str(self.record), "--reply", str(reply)], stdout=subprocess.PIPE)
        assert self.process.stdout.readline().strip() == b"ready"

    def requests(self):
        return [p.read_bytes() for p in sorted(self.record.glob("request-*"))
                if not p.name.endswith(".tmp")]

    def stop(self):
        self.process.kill()
        self.process.wait()


def context(body, number):
    key = f"&Context{number}="
    start = body.index(key) + len(key)
    end = body.find("&Context", start)
    return body[start:] if end < 0 else body[start:end]


class CrashReport(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.folder = self.scratch.__enter__()
        self.program = self.folder / "launcher.exe"
        shutil.copy(OPTIONS.crash_child, self.program)
        self.server = ReportServer(self.folder)

    def tearDown(self):
        self.server.stop()
        self.scratch.__exit__(None, None, None)

    def crash(self, mode):
        result = run_wine(TOOLS, [self.program, mode, "127.0.0.1", "5000"], self.folder)
        self.assertEqual(result.returncode, exit_byte(ACCESS_VIOLATION),
                         result.stderr.decode(errors="replace"))

    def reports(self):
        text = (self.folder / "launcher.RPT").read_bytes().decode("utf-16-le")
        self.assertFalse(text.startswith("\ufeff"))
        starts = [m.start() for m in TIME.finditer(text)]
        self.assertTrue(starts and starts[0] == 0, text[:200])
        return [text[a:b] for a, b in zip(starts, starts[1:] + [len(text)])]

    def test_fault_writes_the_report_beside_the_program_and_posts_one_record(self):
        self.crash("null")
        [report] = self.reports()
        fault = FAULT.search(report)
        self.assertIsNotNone(fault, report[:400])
        self.assertTrue(fault.group(4).endswith("\\launcher.exe"), fault.group(4))
        self.assertNotEqual(fault.group(2), "00")  # a section of launcher.exe
        registers = REGISTERS.search(report)
        self.assertIsNotNone(registers, report[:800])
        # The fault is at EIP, and frames walk from EBP into launcher.exe's functions.
        eip = re.search(r"CS:EIP:[0-9A-F]{4}:([0-9A-F]{8})", report).group(1)
        self.assertEqual(eip, fault.group(1))
        frames = [FRAME.fullmatch(line) for line in
                  report.split("Address   Frame     Logical addr  Module\n")[1]
                  .split("\n\n")[0].splitlines()]
        self.assertGreaterEqual(len(frames), 3, report)
        self.assertTrue(all(f and f.group(5).endswith("launcher.exe") for f in frames[:3]))
        self.assertIn("\nStackBase: ", report)
        self.assertIn("DumpSize: 2048", report)

        [request] = self.server.requests()
        head, _, body = request.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"POST /api/logs/ HTTP/1.1\r\n"), head)
        self.assertIn(b"\r\nContent-Type: application/x-www-form-urlencoded\r\n", head)
        self.assertNotIn(b"User-Agent", head)
        form = body.decode("latin-1")  # the ANSI code page; the checked parts are ASCII
        self.assertTrue(form.startswith("LogType=WCLOG_LAUNCHER_RPT&"), form[:80])
        # The record carries the same register block as the file, not a widened one.
        self.assertEqual(context(form, 3), registers.group(0))
        self.assertEqual(context(form, 2), "%s %s:%s\n" % fault.group(1, 2, 3))

    def test_reports_of_two_crashes_follow_one_another(self):
        self.crash("null")
        self.crash("badframe")
        first, second = self.reports()
        self.assertIsNotNone(REGISTERS.search(first))
        # A frame pointer that leads nowhere: the call stack is the faulting line alone.
        stack = second.split("Address   Frame     Logical addr  Module\n")[1]
        self.assertEqual(len(stack.split("\n\n")[0].splitlines()), 1, stack[:300])
        self.assertEqual(len(self.server.requests()), 2)

    def test_report_is_written_when_no_server_answers(self):
        self.server.stop()
        started = time.monotonic()
        self.crash("null")
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(len(self.reports()), 1)


if __name__ == "__main__":
    main(ARGV)
