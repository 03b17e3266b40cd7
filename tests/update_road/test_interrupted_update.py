"""An update cut short: shut down while extracting, killed while downloading or while
extracting. The next run must pick the step up again and leave every file correct."""

import io
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, main  # noqa: E402

V1 = {"data/a.txt": b"alpha 1\n"}
V2 = dict(V1, **{"data/b.txt": b"beta 2\n", "data/big.pak": b"stands in for the large file"})
V3 = dict(V2, **{"data/c.txt": b"gamma 3\n"})

BIG_BYTES = 16 << 20  # incompressible, stored: the archive is as large as the file
SLOW_EXTRACT = {"RECORDING_UI_SLOW_EXTRACT_MS": "100"}


def extraction_reports(lines):
    """Values of the extraction's item progress (reports of p out of 100000)."""
    return [int(m[1]) for line in lines if (m := re.fullmatch(r"setItemProgress (\d+) 100000", line))]


def partial_download(lines, size):
    """True once the torrent's item progress shows part of the archive."""
    for line in lines:
        m = re.fullmatch(r"setItemProgress (\d+) (\d+)", line)
        if m and int(m[2]) == size and 0 < int(m[1]) < size:
            return True
    return False


class InterruptedUpdate(ReleaseCase):
    versions = [V1, V2, V3]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = os.urandom(BIG_BYTES)
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("data/b.txt", V2["data/b.txt"])
            archive.writestr("data/big.pak", cls.big)
        cls.release.republish_step(2, buffer.getvalue())
        cls.archive_size = len(buffer.getvalue())
        cls.expected = dict(V3, **{"data/big.pak": cls.big})

    def serve(self, directives=""):
        self.ws.stop(self.server)
        type(self).server = self.ws.serve(self.release, directives)

    def assertStepPending(self, inst):
        self.assertEqual(inst.version(), 1)
        self.assertNotEqual(inst.path("data/big.pak").read_bytes() if inst.path(
            "data/big.pak").exists() else b"", self.big)

    def assertResumed(self, inst):
        run = inst.run()
        self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
        self.assertEqual(inst.version(), 3)
        # Exactly the game's files: nothing half-written is left beside them.
        self.assertEqual(inst.game_files(), self.expected)
        self.assertEqual(inst.update_files(), [])
        return run

    def test_shutdown_while_extracting_cancels_the_extraction(self):
        inst = self.install(version=1, files=V1)
        stopped = inst.run(wait_status="EXTRACTING", env=SLOW_EXTRACT)
        self.assertEqual(stopped.statuses()[-1], "EXTRACTING", stopped)
        self.assertFalse(stopped.logged("extract complete"))
        self.assertEqual(stopped.statuses().count("DOWNLOADING."), 1, "step 3 never started")
        self.assertStepPending(inst)
        self.assertIn("step_0002.zip", inst.update_files(), "the verified archive is kept")
        self.assertEqual(set(inst.game_files()) - set(V2), set(), "no partial file is left")

        resumed = self.assertResumed(inst)
        # Cancelled promptly: the stopped run saw only the first reports of an extraction
        # that reports many times when it runs to its end.
        full = extraction_reports(resumed.lines)
        self.assertGreater(len(full), 10)
        self.assertLess(len(extraction_reports(stopped.lines)), 4, stopped)

    def test_killed_while_downloading(self):
        self.serve("limit_rate 2m;")  # about 8 s for the large step: time to act
        try:
            inst = self.install(version=1, files=V1)
            # Shut down mid-download first: the wait for the torrent ends with it.
            stopped = inst.run(wait_status="DOWNLOADING.")
            self.assertEqual(stopped.statuses()[-1], "DOWNLOADING.", stopped)
            self.assertStepPending(inst)
            process = inst.start()
            self.assertTrue(process.wait_for(lambda lines: partial_download(lines, self.archive_size)),
                            process.lines()[-20:])
            process.kill()
        finally:
            self.serve()
        self.assertStepPending(inst)
        self.assertIn("step_0002.zip", inst.update_files())
        self.assertResumed(inst)

    def test_killed_while_extracting(self):
        inst = self.install(version=1, files=V1)
        process = inst.start(env=SLOW_EXTRACT)
        # Killed once the large file is partly written.
        self.assertTrue(process.wait_for(lambda lines: any(0 < p < 100000 for p in extraction_reports(lines))),
                        process.lines()[-20:])
        process.kill()
        self.assertStepPending(inst)
        self.assertResumed(inst)


if __name__ == "__main__":
    main()
