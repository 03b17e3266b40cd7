"""The Windows package: `cpack -G ZIP` of the windows build, unpacked below a folder with a
non-ASCII name, is a ready installation. launcher.exe sits in its root beside the launcher/
folder, UI.dll and AZMain.dll beside launcher.exe; launcher.exe has its icon and the
manifest that asks to run elevated, and is a windowed, large-address-aware program; every
program and library is optimised and carries the project's version; every DLL that a
program or library of the folder imports is a DLL of Windows itself or one of the folder's
own. launcher.exe started from there under Wine answers --version, and without
launcher/update.cfg says that it names no update server.
"""

import re
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from wine_fixture import Scratch, Tools, main, run_wine

TOOLS, OPTIONS, ARGV = Tools.from_arguments(
    ["--cpack", "--cpack-config", "--objdump", "--windres", "--version", "--libraries"])

# What Windows itself provides (and Wine with it); anything else must be in the folder.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
    "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "mswsock.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "secur32.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winhttp.dll", "winmm.dll",
    "ws2_32.dll",
}


def imports(objdump, binary):
    out = subprocess.run([objdump, "-p", str(binary)], capture_output=True, text=True,
                         check=True).stdout
    return [m.group(1) for m in re.finditer(r"DLL Name: (\S+)", out)]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        folder = cls.scratch.__enter__()
        out = folder / "cpack"
        done = subprocess.run([OPTIONS.cpack, "-G", "ZIP", "--config", OPTIONS.cpack_config,
                               "-B", str(out)], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        name = f"quarn-launcher-{OPTIONS.version}-win32"
        cls.zip = out / f"{name}.zip"
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = archive.namelist()
            archive.extractall(folder / "\uc124\uce58")
        cls.root = folder / "\uc124\uce58" / name

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def test_layout_is_the_installation_root(self):
        prefix = self.names[0].split("/")[0] + "/"
        self.assertTrue(all(n.startswith(prefix) for n in self.names), self.names)
        files = sorted(n[len(prefix):] for n in self.names if not n.endswith("/"))
        expected = ["launcher.exe"] + [f"{lib}.dll" for lib in OPTIONS.libraries.split(",") if lib]
        self.assertEqual(files, sorted(expected))
        self.assertTrue((self.root / "launcher").is_dir())

    def test_every_imported_dll_is_the_systems_or_in_the_folder(self):
        own = {p.name.lower() for p in self.root.iterdir() if p.suffix.lower() == ".dll"}
        for binary in [p for p in self.root.iterdir() if p.suffix.lower() in (".exe", ".dll")]:
            for dll in imports(OPTIONS.objdump, binary):
                self.assertIn(dll.lower(), SYSTEM_DLLS | own, f"{binary.name} imports {dll}")

    def test_launcher_carries_its_icon_and_asks_to_run_elevated(self):
        launcher = self.root / "launcher.exe"
        resources = subprocess.run([OPTIONS.windres, "-J", "coff", "-i", str(launcher), "-O", "rc"],
                                   capture_output=True, text=True, check=True).stdout
        self.assertEqual(len(re.findall(r"/\* RT_ICON \*/", resources)), 5)
        self.assertEqual(len(re.findall(r"/\* RT_GROUP_ICON \*/", resources)), 1)
        self.assertEqual(len(re.findall(r"/\* RT_MANIFEST \*/", resources)), 1)
        # One manifest: elevated, UTF-8 as the ANSI code page, no list of Windows versions.
        binary = launcher.read_bytes()
        self.assertIn(b'level="requireAdministrator"', binary)
        self.assertIn(b">UTF-8</activeCodePage>", binary)
        self.assertNotIn(b"supportedOS", binary)

    def test_binaries_are_optimised_and_carry_the_version(self):
        major, minor, patch = OPTIONS.version.split(".")
        for binary in self.shipped():
            with self.subTest(binary.name):
                # The compiler's own note of how it compiled the file (not optimised: -O0).
                self.assertIn(b"quarn-build: optimised", binary.read_bytes())
                resources = subprocess.run(
                    [OPTIONS.windres, "-J", "coff", "-i", str(binary), "-O", "rc"],
                    capture_output=True, text=True, check=True).stdout
                self.assertRegex(resources, rf"FILEVERSION {major}, {minor}, {patch}, 0\b")
                self.assertRegex(resources, rf'VALUE "ProductVersion", "{OPTIONS.version}"')
                self.assertRegex(resources, rf'VALUE "OriginalFilename", "{binary.name}"')
                # Not marked as a debug build (VS_FF_DEBUG, 1); windres leaves out flags 0.
                flags = re.search(r"FILEFLAGS (0x[0-9a-fA-F]+|\d+)", resources)
                self.assertEqual(int(flags.group(1), 0) & 1 if flags else 0, 0, resources)

    def test_launcher_is_a_large_address_aware_windowed_program(self):
        headers = subprocess.run([OPTIONS.objdump, "-p", str(self.root / "launcher.exe")],
                                 capture_output=True, text=True, check=True).stdout
        self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        characteristics = int(re.search(r"^Characteristics (0x[0-9a-f]+)", headers, re.M)
                              .group(1), 16)
        self.assertTrue(characteristics & 0x20, headers)  # IMAGE_FILE_LARGE_ADDRESS_AWARE

    def test_launcher_from_the_folder_starts(self):
        result = run_wine(TOOLS, [self.root / "launcher.exe", "--version"], self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(OPTIONS.version, result.stdout.decode())

    def test_folder_alone_says_it_names_no_update_server(self):
        # Unzipped and started as it is, before launcher/update.cfg was put in place.
        result = run_wine(TOOLS, [self.root / "launcher.exe", "quarn"], self.root,
                          {"QUARN_UI_MODE": "batch", "QUARN_UI_FACE": "console"})
        self.assertEqual(result.returncode, 255)
        self.assertIn("this installation names no update server (launcher/update.cfg)",
                      result.stderr.decode(errors="replace"))
        # The UI gives that reason for the failure, as the window does started from Explorer.
        out = result.stdout.decode(errors="replace")
        self.assertIn("update failed: this installation names no update server", out)
        self.assertNotIn("urlinfo", out)

    def shipped(self):
        return [p for p in self.root.iterdir() if p.suffix.lower() in (".exe", ".dll")]


if __name__ == "__main__":
    main(ARGV)
