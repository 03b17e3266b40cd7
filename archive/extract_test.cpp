// The library's behaviour on every system it is built for, through its three exports.
#include <string_view>

#include "archive/control_files.h"
#include "archive/destination.h"
#include "archive/tests/extract_fixture.h"

namespace extract_test {

namespace {

// libarchive hands an entry's backslashes over as slashes.
std::string asArchiveName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

TEST_F(ExtractTest, ProgressRisesByBytesFromZeroToFullScale) {
    const fs::path source = sandbox_ / "source";
    fs::create_directories(source / "data" / "maps");
    writeFile(source / "data" / "a.bin", randomBytes(3 << 20, 1));
    writeFile(source / "data" / "maps" / "b.bin", randomBytes(1 << 20, 2));
    writeFile(source / "small.txt", "small");
    // zip on Linux stores UTF-8 names without marking them so.
    fs::create_directories(source / u8"donn\u00e9es");
    writeFile(source / u8"donn\u00e9es/\ud30c\uc77c.txt", "utf-8");
    ASSERT_TRUE(runTool({ZIP, "-q", "-r", toolPath(sandbox_ / "step.zip"), "."}, source));

    EXPECT_EQ(extract(sandbox_ / "step.zip"), 1);

    const auto values = progressValues();
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), kExtractProgressScale);
    for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_LE(values[i - 1], values[i]);
    }
    // The 3 MiB file is three quarters of the bytes, so progress passes through the middle.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(),
                            [](ArchiveArg p) { return p > 20000 && p < 80000; }));

    EXPECT_EQ(tree(destination_), tree(source));
    EXPECT_EQ(readFile(destination_ / "data" / "a.bin"), readFile(source / "data" / "a.bin"));
    EXPECT_EQ(readFile(destination_ / "data" / "maps" / "b.bin"),
              readFile(source / "data" / "maps" / "b.bin"));
}

TEST_F(ExtractTest, EmptyArchiveEndsAtFullScale) {
    EXPECT_EQ(extract(pythonZip("empty.zip", "")), 1);
    EXPECT_EQ(progressValues(), (std::vector<ArchiveArg>{0, kExtractProgressScale}));
    EXPECT_TRUE(tree(destination_).empty());
}

TEST_F(ExtractTest, CreatesDirectoriesAndReplacesFiles) {
    writeFile(destination_ / "readonly.txt", "old");
    fs::permissions(destination_ / "readonly.txt", fs::perms::owner_read);
    const fs::path zip = pythonZip("step.zip", R"(
d('empty/')
d('deep/er/')
f('deep/er/file.txt', b'deep', deflate=True)
f('readonly.txt', b'new', mode=0o444)
f('tool', b'#!/bin/sh', mode=0o755)
f('setuid', b'x', mode=0o6755)
f('twice.txt', b'first')
f('twice.txt', b'second')
f('win\\path.txt', b'from windows')
f('./dot/./name.txt', b'dotted')
f('donn\u00e9es/\ud30c\uc77c.txt', b'utf-8')
d('./')
)");
    EXPECT_EQ(extract(zip), 1);

    EXPECT_EQ(
        tree(destination_),
        (std::set<std::string>{"deep/", "deep/er/", "deep/er/file.txt", "dot/", "dot/name.txt",
                               "données/", "données/파일.txt", "empty/", "readonly.txt", "setuid",
                               "tool", "twice.txt", "win/", "win/path.txt"}));
    EXPECT_EQ(readFile(destination_ / "deep/er/file.txt"), "deep");
    EXPECT_EQ(readFile(destination_ / "readonly.txt"), "new");
    EXPECT_EQ(readFile(destination_ / "twice.txt"), "second");  // the later entry wins
    EXPECT_EQ(readFile(destination_ / "win/path.txt"), "from windows");
    // A read-only file is replaced, and the entry's mode makes the new one read-only.
    EXPECT_TRUE(isReadOnly(destination_ / "readonly.txt"));
    EXPECT_FALSE(isReadOnly(destination_ / "tool"));
}

// Archivers on Windows store no Unix mode; such an entry keeps whether the file it
// replaces was read-only (its DOS attributes are not taken either), and a new file is
// writable. A stored mode without the owner's write bit makes the file read-only.
TEST_F(ExtractTest, EntriesWithoutAModeKeepWhetherTheFileTheyReplaceIsReadOnly) {
    writeFile(destination_ / "locked.dat", "old");
    fs::permissions(destination_ / "locked.dat", fs::perms::owner_read, fs::perm_options::replace);
    writeFile(destination_ / "open.dat", "old");
    const fs::path zip = pythonZip("windows.zip", R"(
def made_on(host, name, attributes):
    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
    i.create_system = host
    i.external_attr = attributes
    z.writestr(i, b'new')
made_on(0, 'locked.dat', 0x20)
made_on(11, 'open.dat', 0x21)
made_on(0, 'new.dat', 0x20)
made_on(3, 'stored-readonly.dat', 0o100444 << 16)
)");
    EXPECT_EQ(extract(zip), 1);
    const std::pair<const char*, bool> expected[] = {{"locked.dat", true},
                                                     {"open.dat", false},
                                                     {"new.dat", false},
                                                     {"stored-readonly.dat", true}};
    for (const auto& [name, readOnly] : expected) {
        EXPECT_EQ(readFile(destination_ / name), "new") << name;
        EXPECT_EQ(isReadOnly(destination_ / name), readOnly) << name;
    }
}

// Names Windows reads as something else (a device, a name less its last dots or
// blanks, an alternate data stream, a drive, another machine, the device namespace)
// are refused on every system; the entries beside them are extracted.
TEST_F(ExtractTest, NamesWindowsWouldTakeForAnotherFileAreRefusedOnEverySystem) {
    const std::string device = "its name is a Windows device";
    const std::string dropped = "its name ends in a dot or blank, which Windows drops";
    const std::string character = "its name holds a character Windows does not allow";
    const std::string leaves = "its path leaves the destination";
    const struct {
        const char* name;
        const std::string* reason;  // null: extracted
    } cases[] = {
        {"CON", &device},
        {"nul.txt", &device},
        {"data/Aux.tar.gz", &device},
        {"com1", &device},
        {"LPT9.log", &device},
        {"con .txt", &device},
        {"prn/inside.txt", &device},
        {"CONOUT$", &device},
        {"game.", &dropped},
        {"game ", &dropped},
        {"dir./file.txt", &dropped},
        {"data/file.txt:hidden", &character},
        {"a|b.txt", &character},
        {"C:escape.txt", &leaves},
        {R"(\\server\share\x.txt)", &leaves},
        {R"(\\?\C:\x.txt)", &leaves},
        {R"(\\.\PhysicalDrive0)", &leaves},
        {"console.txt", nullptr},
        {"COM10", nullptr},
        {"nul_file", nullptr},
        {"auxiliary/x.txt", nullptr},
        {"a.b.c", nullptr},
    };
    std::string script;
    Lines refusals;
    std::set<std::string> extracted;
    for (const auto& c : cases) {
        script += "f(r'" + std::string(c.name) + "', b'x')\n";
        if (c.reason) {
            refusals.push_back("refused archive entry : " + asArchiveName(c.name) + " : " +
                               *c.reason);
        } else {
            const std::string name = c.name;
            if (name.find('/') != std::string::npos) {
                extracted.insert(name.substr(0, name.find('/') + 1));
            }
            extracted.insert(name);
        }
    }
    EXPECT_EQ(extract(pythonZip("names.zip", script)), 0);
    EXPECT_EQ(logged(kArchiveLogEntryRefused), refusals);
    EXPECT_EQ(tree(destination_), extracted);
}

// Names that differ only in letter case are one file where the system compares names
// so (Windows): the later entry wins there, as with equal names, though a thread of its
// own could place it while the large earlier one is still being written; elsewhere
// they are two files.
TEST_F(ExtractTest, NamesDifferingInCaseAreOneFileWhereTheSystemComparesThemSo) {
    const fs::path zip = pythonZip("step.zip", R"(
import random
r = random.Random(6)
f('Data/Game.dat', b'first' + r.randbytes(30 << 20))
f('data/GAME.DAT', b'second')
for n in range(16):
    f('data/f%02d.bin' % n, r.randbytes(100000), deflate=True)
)");
    EXPECT_EQ(extract(zip), 1);

    std::set<std::string> folded;
    for (const std::string& name : tree(destination_)) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        folded.insert(lower);
    }
    if (namesIgnoreCase()) {
        EXPECT_EQ(readFile(destination_ / "data/game.dat"), "second");
        EXPECT_EQ(folded.size(), 18u);  // one folder, one game.dat, 16 others
    } else {
        EXPECT_EQ(readFile(destination_ / "Data/Game.dat").substr(0, 5), "first");
        EXPECT_EQ(readFile(destination_ / "data/GAME.DAT"), "second");
        EXPECT_EQ(tree(destination_).size(), 20u);
    }
}

// A path past the 260 characters that Windows's plain calls stop at is extracted like
// any other: installations lie deep, and so do game folders.
TEST_F(ExtractTest, PathsPastTheOldWindowsLimitAreExtracted) {
    const std::string deep =
        std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(100, 'c') + ".dat";
    const fs::path zip = pythonZip(
        "deep.zip", "f('" + deep + "', b'deep')\nf('" + deep + ".2', b'deeper', deflate=True)\n");
    EXPECT_EQ(extract(zip), 1);
    expectExtractedAsArchived(zip, 2);
    EXPECT_TRUE(logCalls.empty());
}

// A step that brought the launcher's own files could record a version its files do
// not hold, or put a folder where the launcher writes; the clone list is the
// publisher's to ship. Names compare as this system's files do.
TEST_F(ExtractTest, LauncherOwnFilesAreRefusedAsTheSystemComparesNames) {
    fs::create_directories(destination_ / "launcher");
    writeFile(destination_ / "launcher/version.cfg", "7");
    std::string script;
    Lines refusals;
    const std::string own = " : it names one of the launcher's own files";
    for (const std::string_view file : unpack::launcherOwnFiles()) {
        for (const std::string& name : {std::string(file), std::string(file) + "/inside.txt"}) {
            script += "f('" + name + "', b'x')\n";
            refusals.push_back("refused archive entry : " + name + own);
        }
    }
    script += R"(
f('./launcher//version.cfg', b'x')
f('LAUNCHER/Version.CFG', b'another case')
f('launcher/clone/launcher.cfg', b'clone list')
f('launcher/version.cfg.old', b'another name')
f('data/game.dat', b'game')
)";
    refusals.push_back("refused archive entry : ./launcher//version.cfg" + own);
    if (namesIgnoreCase()) {
        refusals.push_back("refused archive entry : LAUNCHER/Version.CFG" + own);
    }
    EXPECT_EQ(extract(pythonZip("step.zip", script)), 0);

    EXPECT_EQ(logged(kArchiveLogEntryRefused), refusals);
    EXPECT_EQ(readFile(destination_ / "launcher/version.cfg"), "7");
    EXPECT_EQ(readFile(destination_ / "launcher/clone/launcher.cfg"), "clone list");
    EXPECT_EQ(readFile(destination_ / "launcher/version.cfg.old"), "another name");
    EXPECT_EQ(readFile(destination_ / "data/game.dat"), "game");
}

TEST_F(ExtractTest, FileMaskSelectsFiles) {
    const fs::path zip = pythonZip("step.zip", R"(
f('README', b'r')
f('data/game.dat', b'g')
f('data/game.txt', b't')
)");
    EXPECT_EQ(extract(zip, "*.dat"), 1);  // files left out on purpose are no failure
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"data/", "data/game.dat"}));

    EXPECT_EQ(extract(zip, "*.*"), 1);
    EXPECT_EQ(tree(destination_),
              (std::set<std::string>{"README", "data/", "data/game.dat", "data/game.txt"}));
}

TEST_F(ExtractTest, HostileEntriesWriteNothingOutsideTheDestination) {
    writeFile(sandbox_ / "outside.txt", "untouched");
    // A link the installation already holds is replaced, never written through (where
    // the system lets a test make links at all).
    std::error_code noLinks;
    fs::create_symlink("../outside.txt", destination_ / "planted", noLinks);
    // Absolute as this system reads it (a drive path on Windows).
    const std::string absolute = hostPath(sandbox_ / "absolute.txt");
    const fs::path zip = pythonZip("hostile.zip", R"(
f('../escape.txt', b'x')
f('sub/../../escape.txt', b'x')
f('..\\escape.txt', b'x')
f('sub\\..\\..\\escape.txt', b'x')
f(r')" + absolute + R"(', b'x')
f('C:/escape.txt', b'x')
link('link', r')" + toolPath(sandbox_.root()) + R"(')
f('link/through.txt', b'inside')
link('up', '..')
f('up/escape.txt', b'inside')
f('planted', b'replaced')
f('ok.txt', b'ok')
)");
    EXPECT_EQ(extract(zip), 0);  // some entries were refused

    EXPECT_EQ(tree(sandbox_.root()),
              (std::set<std::string>{"dest/", "dest/link/", "dest/link/through.txt", "dest/ok.txt",
                                     "dest/planted", "dest/up/", "dest/up/escape.txt",
                                     "hostile.zip", "outside.txt"}));
    EXPECT_EQ(readFile(sandbox_ / "outside.txt"), "untouched");
    EXPECT_EQ(readFile(destination_ / "planted"), "replaced");
    EXPECT_EQ(readFile(destination_ / "ok.txt"), "ok");
    EXPECT_EQ(progressValues().back(), kExtractProgressScale);  // every entry was handled

    // Each refusal is logged with the entry's name (libarchive hands backslashes over
    // as slashes) and why.
    const std::string leaves = " : its path leaves the destination";
    EXPECT_EQ(logged(kArchiveLogEntryRefused),
              (Lines{"refused archive entry : ../escape.txt" + leaves,
                     "refused archive entry : sub/../../escape.txt" + leaves,
                     "refused archive entry : ../escape.txt" + leaves,
                     "refused archive entry : sub/../../escape.txt" + leaves,
                     "refused archive entry : " + asArchiveName(absolute) + leaves,
                     "refused archive entry : C:/escape.txt" + leaves,
                     "refused archive entry : link : it is a link",
                     "refused archive entry : up : it is a link"}));
}

// A step says a path is a folder by a folder entry or entries inside it, and a file by a
// file entry: whatever stood there is replaced, the old folder with all it held, a
// read-only file inside it too, and the swap goes back the next step.
TEST_F(ExtractTest, FilesAndFoldersTakeEachOthersPlace) {
    fs::create_directories(destination_ / "data/x/sub");
    writeFile(destination_ / "data/x/old.bin", "old");
    writeFile(destination_ / "data/x/sub/deep.bin", "deep");
    fs::permissions(destination_ / "data/x/sub/deep.bin", fs::perms::owner_read);
    fs::permissions(destination_ / "data/x/sub", fs::perms::owner_read | fs::perms::owner_exec);
    writeFile(destination_ / "data/y", "a file");
    fs::permissions(destination_ / "data/y", fs::perms::owner_read);
    writeFile(destination_ / "data/z", "a file");
    const fs::path swap = pythonZip("swap.zip", R"(
f('data/x', b'now a file')
d('data/y/')
f('data/z/inner.bin', b'inner')
)");
    EXPECT_EQ(extract(swap), 1);
    EXPECT_EQ(tree(destination_),
              (std::set<std::string>{"data/", "data/x", "data/y/", "data/z/", "data/z/inner.bin"}));
    EXPECT_EQ(readFile(destination_ / "data/x"), "now a file");
    EXPECT_EQ(readFile(destination_ / "data/z/inner.bin"), "inner");

    const fs::path back = pythonZip("back.zip", R"(
f('data/x/again.bin', b'again')
f('data/y', b'a file again')
f('data/z', b'a file again')
)");
    EXPECT_EQ(extract(back), 1);
    EXPECT_EQ(tree(destination_),
              (std::set<std::string>{"data/", "data/x/", "data/x/again.bin", "data/y", "data/z"}));
    EXPECT_EQ(readFile(destination_ / "data/z"), "a file again");
    EXPECT_TRUE(logged(kArchiveLogEntryFailed).empty());
}

// The writers of a step reach a folder that takes a file's place side by side, each for
// a file of its own inside it: whichever makes the folder, every file lands in it.
TEST_F(ExtractTest, WritersMeetingAtAFolderThatReplacesAFileAllPlaceTheirs) {
    const fs::path step = pythonZip("many.zip", R"(
for i in range(64):
    f('data/d/f%02d.bin' % i, b'x' * 4096)
)");
    for (int round = 0; round < 10; ++round) {
        fs::remove_all(destination_ / "data");
        fs::create_directories(destination_ / "data");
        writeFile(destination_ / "data/d", "a file");
        ASSERT_EQ(extract(step), 1) << "round " << round;
        ASSERT_TRUE(logged(kArchiveLogEntryFailed).empty()) << "round " << round;
        ASSERT_EQ(tree(destination_ / "data/d").size(), 64u) << "round " << round;
    }
}

// A step holding one path as a file and as a folder cannot have both: the folder
// stands with what the step puts inside, and the file entries are refused, whatever
// their order in the archive.
TEST_F(ExtractTest, AFileTheSameStepHoldsAsAFolderIsRefused) {
    for (const char* order : {"f('x', b'file')\nf('x/in.bin', b'in')\n",
                              "d('x/')\nf('x/in.bin', b'in')\nf('x', b'file')\n"}) {
        SCOPED_TRACE(order);
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        {
            std::lock_guard lock(progressMutex);
            logCalls.clear();
        }
        EXPECT_EQ(extract(pythonZip("step.zip", order)), 0);
        EXPECT_EQ(tree(destination_), (std::set<std::string>{"x/", "x/in.bin"}));
        EXPECT_EQ(logged(kArchiveLogEntryRefused),
                  Lines{"refused archive entry : x : the archive also holds it as a folder"});
    }
}

// The archive's game.dat cannot be extracted whole: the old one must survive, and no
// temporary file may be left beside it.
TEST_F(ExtractTest, BrokenArchivesFailAndKeepOldFiles) {
    const std::string content = randomBytes(200000, 3);
    const auto makeStep = [&](const std::string& name) {
        return pythonZip(name, "f('first.txt', b'first')\nf('game.dat', open('" +
                                   toolPath(sandbox_ / "content") + "', 'rb').read())\n");
    };
    writeFile(sandbox_ / "content", content);

    struct Case {
        const char* name;
        void (*damage)(const fs::path& zip, const std::string& content);
    };
    const Case cases[] = {
        {"bad checksum",
         [](const fs::path& zip, const std::string& content) {
             std::string bytes = readFile(zip);
             const auto at = bytes.find(content.substr(0, 64));
             ASSERT_NE(at, std::string::npos);
             bytes[at + 100000] ^= 0x55;
             writeFile(zip, bytes);
         }},
        {"truncated", [](const fs::path& zip,
                         const std::string&) { fs::resize_file(zip, fs::file_size(zip) / 2); }},
        {"not an archive",
         [](const fs::path& zip, const std::string&) { writeFile(zip, "plain text, not a zip"); }},
        {"missing", [](const fs::path& zip, const std::string&) { fs::remove(zip); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(destination_ / "game.dat", "old");
        const fs::path zip = makeStep("step.zip");
        c.damage(zip, content);

        EXPECT_EQ(extract(zip), 0);
        EXPECT_EQ(readFile(destination_ / "game.dat"), "old");
        auto names = tree(destination_);
        names.erase("first.txt");  // may or may not come before the damage
        EXPECT_EQ(names, (std::set<std::string>{"game.dat"}));
        fs::remove(destination_ / "first.txt");
    }
}

// What a killed extraction left beside the step's paths: half a new file, an old file or
// folder swapped out to the temporary name, or one moved aside while its successor had
// not yet taken the name. Repeating the step puts back what was moved aside before
// anything else (a name left empty gets its old content, should the step fail after),
// and removes the rest.
TEST_F(ExtractTest, WhatAKilledRunLeftIsPutBackOrRemovedWhenTheStepIsRepeated) {
    fs::create_directories(destination_ / "data");
    const auto at = [&](const std::string& name) { return destination_ / name; };
    writeFile(at(unpack::temporaryNameFor("data/game.dat")), "half-written");
    fs::create_directories(at(unpack::temporaryNameFor("data/was_a_folder")) / "sub");
    writeFile(at(unpack::temporaryNameFor("data/was_a_folder")) / "sub/save.dat", "old");
    writeFile(at("data/was_a_folder"), "new");
    writeFile(at(unpack::replacedNameFor("data/moved.dat")), "old moved");
    fs::create_directories(at(unpack::replacedNameFor("data/folder")));
    writeFile(at(unpack::replacedNameFor("data/folder")) / "kept.dat", "kept");
    writeFile(at(unpack::replacedNameFor("data/done.dat")), "old done");
    writeFile(at("data/done.dat"), "new done");
    // The step's moved.dat is damaged: it must stand as it was put back.
    const fs::path zip = pythonZip("step.zip", R"(
f('data/game.dat', b'whole')
f('data/was_a_folder', b'new')
f('data/done.dat', b'new done')
f('data/moved.dat', b'new moved', deflate=True)
f('data/folder/other.dat', b'other')
)");
    std::string bytes = readFile(zip);
    const auto damaged = bytes.find("\xcb\x4b\x2d\x57\xc8\xcd\x2f\x4b\x4d\x01\x00");
    ASSERT_NE(damaged, std::string::npos);  // "new moved" deflated
    bytes[damaged + 3] ^= 0x55;
    writeFile(zip, bytes);

    EXPECT_EQ(extract(zip), 0);
    EXPECT_EQ(tree(destination_),
              (std::set<std::string>{"data/", "data/done.dat", "data/folder/",
                                     "data/folder/kept.dat", "data/folder/other.dat",
                                     "data/game.dat", "data/moved.dat", "data/was_a_folder"}));
    EXPECT_EQ(readFile(at("data/game.dat")), "whole");
    EXPECT_EQ(readFile(at("data/moved.dat")), "old moved");
    EXPECT_EQ(readFile(at("data/done.dat")), "new done");
}

TEST_F(ExtractTest, CancelFromAnotherThreadEndsALargeExtraction) {
    writeFile(destination_ / "huge.bin", "old");
    const fs::path zip = pythonZip("large.zip", R"(
i = entry('huge.bin', 0o100644, deflate=True)
with z.open(i, 'w') as out:
    block = bytes(1 << 20)
    for _ in range(256):
        out.write(block)
)");
    std::thread canceller([this] {
        while (!progressedPastZero) {
            std::this_thread::yield();
        }
        cancel_();
    });
    EXPECT_EQ(extract(zip), 0);
    canceller.join();

    // Stopped well short of the 256 MiB, and the old file is still there, alone.
    const auto values = progressValues();
    EXPECT_LT(values.back(), kExtractProgressScale / 2);
    EXPECT_EQ(readFile(destination_ / "huge.bin"), "old");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"huge.bin"}));
}

// Entries are placed by several threads; what the archive says still holds as if they
// were placed one after the other: every file whole, the last of several entries with
// one name wins, refusals are listed in archive order, progress only rises.
TEST_F(ExtractTest, ManyFilesArriveWholeFromSeveralThreads) {
    writeFile(destination_ / "same.bin", "old");
    std::ostringstream script;
    script << "import random\nr = random.Random(5)\n"
           << "for n in range(96):\n"
           << "    f('data/d%d/f%03d.bin' % (n % 7, n), r.randbytes(r.randrange(1, 300000)),"
              " deflate=n % 3 != 0)\n"
           << "    if n % 20 == 0:\n"
           << "        f('same.bin', b'version %d' % n + r.randbytes(100000), deflate=True)\n"
           << "        f('../out%d' % n, b'x')\n";
    const fs::path zip = pythonZip("step.zip", script.str());

    EXPECT_EQ(extract(zip), 0);  // the refused entries
    EXPECT_FALSE(callbacksOverlapped);

    expectExtractedAsArchived(zip, 97);
    EXPECT_EQ(readFile(destination_ / "same.bin").substr(0, 10), "version 80");

    Lines refusals;
    for (int n = 0; n < 96; n += 20) {
        refusals.push_back("refused archive entry : ../out" + std::to_string(n) +
                           " : its path leaves the destination");
    }
    EXPECT_EQ(logged(kArchiveLogEntryRefused), refusals);

    const auto values = progressValues();
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), kExtractProgressScale);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (const auto& item : fs::recursive_directory_iterator(destination_)) {
        EXPECT_EQ(item.path().filename().string().rfind(".azx-", 0), std::string::npos)
            << item.path();
    }
    if (std::thread::hardware_concurrency() > 1) {
        std::lock_guard lock(progressMutex);
        EXPECT_GT(progressThreads.size(), 1u);  // the work was shared
    }
}

// Entries are read straight from the archive where they are stored or deflated, by
// libarchive otherwise; archives with other methods, and those written to a pipe
// (sizes after the data), come out whole all the same.
TEST_F(ExtractTest, EntriesOfOtherMethodsAreExtractedWhole) {
    const fs::path zip = pythonZip("step.zip", R"(
import random
r = random.Random(3)
for n in range(24):
    i = entry('m/f%02d' % n, 0o100644)
    i.compress_type = [zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA, zipfile.ZIP_DEFLATED][n % 3]
    z.writestr(i, r.randbytes(r.randrange(0, 200000)) + bytes(50000))
)");
    EXPECT_EQ(extract(zip), 1);
    expectExtractedAsArchived(zip, 24);
    EXPECT_TRUE(logCalls.empty());
}

// Deflated entries that fit the reader's buffers are inflated in one call, larger ones
// block by block: sizes on both sides of that limit, random and all-zero data.
TEST_F(ExtractTest, DeflatedEntriesOnBothSidesOfTheOneCallLimitComeOutWhole) {
    const fs::path zip = pythonZip("step.zip", R"(
import random
r = random.Random(5)
sizes = [0, 1, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 << 20]
for n in range(24):
    size = sizes[n % 6]
    data = r.randbytes(size) if n % 12 < 6 else bytes(size)
    i = entry('w/f%02d' % n, 0o100644)
    i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, data)
)");
    EXPECT_EQ(extract(zip), 1);
    expectExtractedAsArchived(zip, 24);
    EXPECT_TRUE(logCalls.empty());
}

TEST_F(ExtractTest, ArchivesWrittenToAPipeAreExtractedWhole) {
    const fs::path zip = pythonZip("step.zip", R"(
import random
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
z = zipfile.ZipFile(Pipe(open(sys.argv[1] + '.out', 'wb')), 'w', zipfile.ZIP_DEFLATED)
r = random.Random(4)
for n in range(24):
    with z.open('p/f%02d' % n, 'w') as out:
        out.write(r.randbytes(r.randrange(0, 200000)) + bytes(50000))
z.close()
import os
os.rename(sys.argv[1] + '.out', sys.argv[1])
)");
    EXPECT_EQ(extract(zip), 1);
    expectExtractedAsArchived(zip, 24);
    EXPECT_TRUE(logCalls.empty());
}

// A directory that does not match the entry it lists: that entry fails with the reason,
// the file it would replace stays, and the others are extracted.
TEST_F(ExtractTest, EntriesTheDirectoryMisdescribesFailAlone) {
    const struct {
        const char* name;
        int field;  // offset in the entry's central directory header
        const char* reason;
    } cases[] = {
        {"checksum", 16, "its checksum does not match"},
        {"compressed size", 20, "its compressed data ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        writeFile(destination_ / "b.bin", "old");
        const fs::path zip = pythonZip("step.zip", R"(
for name in ['a.bin', 'b.bin', 'c.bin']:
    f(name, bytes(range(256)) * 400, deflate=True)
z.close()
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.rfind(b'b.bin') - 46
assert data[at:at + 4] == b'PK\x01\x02'
data[at + )" + std::to_string(c.field) + R"(] ^= 0x5a
open(sys.argv[1], 'wb').write(data)
)");
        {
            std::lock_guard lock(progressMutex);
            logCalls.clear();
        }
        EXPECT_EQ(extract(zip), 0);
        EXPECT_EQ(readFile(destination_ / "b.bin"), "old");
        EXPECT_EQ(readFile(destination_ / "a.bin").size(), 256u * 400);
        EXPECT_EQ(readFile(destination_ / "c.bin").size(), 256u * 400);
        EXPECT_EQ(logged(kArchiveLogEntryFailed),
                  Lines{std::string("archive entry not extracted : b.bin : ") + c.reason});
        EXPECT_EQ(tree(destination_), (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
    }
}

// Every thread stops within a block of data: the files being written are removed,
// those not reached are never started, and progress ends within a few reports.
TEST_F(ExtractTest, CancelEndsEveryThreadOfAnExtraction) {
    const fs::path zip = pythonZip("many.zip", R"(
for n in range(64):
    f('big%02d.bin' % n, bytes(4 << 20), deflate=True)
)");
    std::atomic<std::size_t> reportsAtCancel{0};
    std::thread canceller([&] {
        while (!progressedPastZero) {
            std::this_thread::yield();
        }
        {
            std::lock_guard lock(progressMutex);
            reportsAtCancel = progressCalls.size();
        }
        cancel_();
    });
    EXPECT_EQ(extract(zip), 0);
    canceller.join();

    const auto values = progressValues();
    EXPECT_LT(values.back(), kExtractProgressScale / 2);
    // At most one block in flight per thread (8) reported after the cancel, with room
    // for the reports just then being made.
    EXPECT_LE(values.size(), reportsAtCancel + 16);
    for (const std::string& name : tree(destination_)) {
        EXPECT_EQ(name.rfind(".azx-", 0), std::string::npos) << name;
    }
    EXPECT_LT(tree(destination_).size(), 32u);
}

TEST_F(ExtractTest, CancelStaysInForceUntilTheCallbacksAreRegisteredAgain) {
    const fs::path zip = pythonZip("step.zip", "f('a.txt', b'a')\n");
    cancel_();  // as at shutdown, just before the extraction starts
    EXPECT_EQ(extract(zip), 0);
    EXPECT_TRUE(tree(destination_).empty());

    init_(&callbacks_);
    EXPECT_EQ(extract(zip), 1);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"a.txt"}));
}

TEST_F(ExtractTest, MalformedRequestsAreRefusedAndMissingCallbacksTolerated) {
    const fs::path zip = pythonZip("step.zip", "f('a.txt', b'a')\n");
    EXPECT_EQ(extract_(nullptr), 0);
    const std::string archive = hostPath(zip);
    const std::string destination = hostPath(destination_);
    ExtractParams params{
        sizeof(ExtractParams) - 8, nullptr, archive.c_str(), destination.c_str(), "*.*", 0, 0};
    EXPECT_EQ(extract_(&params), 0);  // shorter than the record we know
    params.size = sizeof(ExtractParams);
    params.archivePath = nullptr;
    EXPECT_EQ(extract_(&params), 0);
    params.archivePath = archive.c_str();
    const std::string missing = hostPath(sandbox_ / "no-such-dir");
    params.destination = missing.c_str();
    EXPECT_EQ(extract_(&params), 0);
    EXPECT_TRUE(tree(destination_).empty());

    // A record too short to hold callback 9, and no record at all: extraction still works.
    {
        std::lock_guard lock(progressMutex);
        progressCalls.clear();
    }
    ArchiveCallbacks shortRecord = recordingCallbacks();
    shortRecord.size = offsetof(ArchiveCallbacks, onExtractProgress);
    init_(&shortRecord);
    params.destination = destination.c_str();
    params.fileMask = nullptr;
    EXPECT_EQ(extract_(&params), 1);
    init_(nullptr);
    EXPECT_EQ(extract_(&params), 1);
    EXPECT_TRUE(progressValues().empty());
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"a.txt"}));
}

}  // namespace

}  // namespace extract_test
