"""A name that is a file in one version and a folder in the next (or the reverse): every
installation, whichever version it starts from, ends with the newest version's files."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import ReleaseCase, main  # noqa: E402

# None: an empty folder.
V1 = {"data/a.txt": b"alpha\n", "data/x": b"x, a file\n", "data/d/in.txt": b"in d\n",
      "data/d/sub/deep.txt": b"deep in d\n", "data/e": b"e, a file\n"}
V2 = {"data/a.txt": b"alpha\n", "data/x/y.txt": b"y, in the folder x\n",
      "data/d": b"d, a file now\n", "data/e": None}
V3 = {"data/a.txt": b"alpha\n", "data/x": b"x, a file again\n",
      "data/d/back.txt": b"d, a folder again\n", "data/e": None}
VERSIONS = [V1, V2, V3]


class FileFolderSwaps(ReleaseCase):
    versions = VERSIONS

    def test_every_version_reaches_the_newest(self):
        for start in range(len(VERSIONS)):
            with self.subTest(start=start):
                inst = self.install(version=start, files=VERSIONS[start - 1] if start else {})
                run = inst.run()
                self.assertEqual(run.statuses()[-1], "UPDATE_COMPLETE.", run)
                self.assertEqual(inst.version(), len(VERSIONS))
                self.assertEqual(inst.game_files(),
                                 {name: data for name, data in V3.items() if data is not None})
                self.assertTrue(inst.path("data/e").is_dir())


if __name__ == "__main__":
    main()
