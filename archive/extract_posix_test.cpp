// What the library does with POSIX file modes and with a destination short of room.
// Needs Linux itself: Unix modes and the umask, and a small file system mounted in a
// mount namespace of the test.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "archive/destination.h"
#include "archive/tests/extract_fixture.h"
#include "tests/support/call_record.h"

namespace {

// The reasons the next flushes of a file's data (fdatasync) and of a folder (fsync) fail
// with; 0 lets them through to the system.
std::atomic<int> fileFlushFailure{0};
std::atomic<int> folderFlushFailure{0};

int flushed(std::atomic<int>& failure, long call, int fd) {
    if (const int reason = failure.load()) {
        errno = reason;
        return -1;
    }
    return static_cast<int>(::syscall(call, fd));
}

}  // namespace

// The C library's flushes, as the library this program loads finds them: the program's
// own definitions are looked up before the C library's (archive_tests.cmake exports
// them), so a test can have the disk refuse what was written, which no file system here
// does on request. Each call is noted for the durability tests.
extern "C" int fdatasync(int fd) noexcept {
    call_record::noteSync("fdatasync", fd);
    return flushed(fileFlushFailure, SYS_fdatasync, fd);
}

extern "C" int fsync(int fd) noexcept {
    call_record::noteSync("fsync", fd);
    return flushed(folderFlushFailure, SYS_fsync, fd);
}

extern "C" int syncfs(int fd) noexcept {
    call_record::noteSync("syncfs", fd);
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace extract_test {

namespace {

mode_t permissions(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

bool run(const Lines& arguments, const std::string& directory = ".") {
    return runTool(arguments, directory);
}

class PosixExtractTest : public ExtractTest {
protected:
    void TearDown() override {
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
        }
        ExtractTest::TearDown();
    }

    // Mounts a file system of `size` on the destination, in a mount namespace of this
    // process, so it vanishes with it whatever happens to the test.
    bool mountSmallDestination(const char* size) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", destination_.c_str(), "tmpfs", 0, size) != 0) {
            return false;
        }
        mounted_ = destination_.string();
        return true;
    }

    std::uint64_t blockSize() const {
        struct statvfs info {};
        EXPECT_EQ(::statvfs(destination_.c_str(), &info), 0);
        return info.f_frsize;
    }

    std::uint64_t destinationFreeSpace() const {
        struct statvfs info {};
        EXPECT_EQ(::statvfs(destination_.c_str(), &info), 0);
        return std::uint64_t{info.f_bavail} * info.f_frsize;
    }

    std::string mounted_;
};

// The same files packed three ways by Info-ZIP zip, which stores every mode whole
// (set-id bits included), and by our publisher.
// An older library moved a replaced file aside before the new one took its name; one a
// killed run left aside comes back, and the repeated step then replaces it.
TEST_F(PosixExtractTest, AFileAKilledRunMovedAsideIsRemovedWhenTheStepIsRepeated) {
    fs::create_directory(destination_ / "data");
    writeFile(destination_ / unpack::temporaryNameFor("data/game.dat"), "half-written");
    writeFile(destination_ / unpack::replacedNameFor("data/game.dat"), "old");
    EXPECT_EQ(extract(pythonZip("step.zip", "f('data/game.dat', b'whole')\n")), 1);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"data/", "data/game.dat"}));
    EXPECT_EQ(readFile(destination_ / "data" / "game.dat"), "whole");
}

TEST_F(PosixExtractTest, StoredModesAreAppliedWithoutSpecialBitsAndWithinTheUmask) {
    const fs::path source = sandbox_ / "source";
    fs::create_directories(source / "Bin" / "x64");
    const std::pair<const char*, mode_t> files[] = {
        {"Bin/x64/QuarnMain.exe", 0755},
        {"private.cfg", 0640},
        {"shared.dat", 0666},
        {"setuid", 04755},
        {"sticky", 01775},
        {"readonly.txt", 0444},
    };
    for (const auto& [name, mode] : files) {
        writeFile(source / name, name);
        ASSERT_EQ(::chmod((source / name).c_str(), mode), 0);
    }
    const Lines names = {"Bin/x64/QuarnMain.exe", "private.cfg", "shared.dat", "setuid", "sticky",
                         "readonly.txt"};
    Lines zip = {ZIP, "-q"};
    zip.insert(zip.end(), names.begin(), names.end());
    const auto zipTo = [&](const fs::path& archive, Lines options) {
        Lines command = zip;
        command.insert(command.begin() + 2, options.begin(), options.end());
        command.insert(command.begin() + 2 + options.size(), archive.string());
        return run(command, source.string());
    };
    ASSERT_TRUE(zipTo(sandbox_ / "plain.zip", {}));
    ASSERT_TRUE(zipTo(sandbox_ / "zip64.zip", {"-fz"}));  // ZIP64 end records and extras
    // Data in front of the archive (the program part of a self-extracting archive) shifts every
    // offset.
    writeFile(sandbox_ / "prefixed.zip", randomBytes(1000, 5) + readFile(sandbox_ / "plain.zip"));
    ASSERT_TRUE(run({QUARN_PUBLISH, "--quiet", "pack", "--out",
                     (sandbox_ / "published.zip").string(), source.string()}));

    const mode_t previous = ::umask(027);
    for (const char* archive : {"plain.zip", "zip64.zip", "prefixed.zip", "published.zip"}) {
        SCOPED_TRACE(archive);
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        // An old copy that was not executable, as the faulty updates left it.
        fs::create_directories(destination_ / "Bin" / "x64");
        writeFile(destination_ / "Bin/x64/QuarnMain.exe", "old");
        ::chmod((destination_ / "Bin/x64/QuarnMain.exe").c_str(), 0644);

        EXPECT_EQ(extract(sandbox_ / archive), 1);
        EXPECT_EQ(readFile(destination_ / "Bin/x64/QuarnMain.exe"), "Bin/x64/QuarnMain.exe");
        EXPECT_EQ(permissions(destination_ / "Bin/x64/QuarnMain.exe"), 0750u);
        EXPECT_EQ(permissions(destination_ / "private.cfg"), 0640u);
        EXPECT_EQ(permissions(destination_ / "shared.dat"), 0640u);
        EXPECT_EQ(permissions(destination_ / "setuid"), 0750u);
        EXPECT_EQ(permissions(destination_ / "sticky"), 0750u);
        EXPECT_EQ(permissions(destination_ / "readonly.txt"), 0440u);
    }
    ::umask(previous);
}

// Archivers on Windows store no Unix mode (libarchive then makes up 0664, or 0444 for
// a read-only entry); nothing of such an entry may take an executable bit away.
TEST_F(PosixExtractTest, EntriesWithoutAUnixModeKeepTheModeOfTheFileTheyReplace) {
    const fs::path zip = pythonZip("windows.zip", R"(
def made_on(host, name, attributes):
    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
    i.create_system = host
    i.external_attr = attributes
    z.writestr(i, b'new ' + name.encode())
made_on(0, 'msdos.exe', 0x20)
made_on(0, 'msdos-readonly.exe', 0x21)
made_on(0, 'msdos-junk.exe', (0o100600 << 16) | 0x20)  # high bits mean nothing here
made_on(11, 'ntfs.exe', 0x20)
made_on(14, 'vfat.exe', 0x20)
made_on(3, 'unix-without-mode.exe', 0x20)  # DOS attributes only
made_on(0, 'new.dat', 0x20)
made_on(3, 'unix-664.exe', 0o100664 << 16)  # what libarchive reports for msdos.exe
)");
    const std::pair<const char*, mode_t> old[] = {
        {"msdos.exe", 0755},    {"msdos-readonly.exe", 0700}, {"msdos-junk.exe", 0775},
        {"ntfs.exe", 0751},     {"vfat.exe", 0500},           {"unix-without-mode.exe", 0754},
        {"unix-664.exe", 0755},
    };
    for (const auto& [name, mode] : old) {
        writeFile(destination_ / name, "old");
        ASSERT_EQ(::chmod((destination_ / name).c_str(), mode), 0);
    }
    const mode_t previous = ::umask(022);
    EXPECT_EQ(extract(zip), 1);
    ::umask(previous);

    for (const auto& [name, mode] : old) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(destination_ / name), std::string("new ") + name);
        EXPECT_EQ(permissions(destination_ / name), name == std::string("unix-664.exe")
                                                        ? 0644u  // stored, less the umask
                                                        : mode);
    }
    EXPECT_EQ(permissions(destination_ / "new.dat"), 0644u);  // nothing to keep: the default
}

// A step that brought the launcher's own files could record a version its files do
// not hold, or put a folder where the launcher writes; the clone list is the
// publisher's to ship.
TEST_F(PosixExtractTest, LauncherOwnFilesAreRefusedAndTheCloneListIsNot) {
    fs::create_directories(destination_ / "launcher");
    writeFile(destination_ / "launcher/version.cfg", "7");
    const fs::path zip = pythonZip("step.zip", R"(
f('launcher/version.cfg', b'<info><version value="999"/></info>')
f('launcher/update.cfg', b'x')
f('launcher/update.2nd', b'x')
f('launcher/launcher', b'x', mode=0o755)
f('launcher/libUI.so', b'x')
f('launcher/libAZMain.so', b'x')
f('launcher/libUIWindow.so', b'x')
f('launcher/release.serial', b'1')
f('./launcher//version.cfg', b'x')
f('launcher\\version.cfg', b'x')
d('launcher/update.cfg/')
f('launcher/update.2nd/inside.txt', b'x')
f('launcher/clone/launcher.cfg', b'clone list')
f('launcher/Version.cfg', b'another name here')
f('launcher/version.cfg.old', b'another name')
f('launcher/launcher-notes.txt', b'another name')
f('data/game.dat', b'game')
)");
    EXPECT_EQ(extract(zip), 0);

    EXPECT_EQ(tree(destination_),
              (std::set<std::string>{"data/", "data/game.dat", "launcher/", "launcher/clone/",
                                     "launcher/clone/launcher.cfg", "launcher/Version.cfg",
                                     "launcher/launcher-notes.txt", "launcher/version.cfg",
                                     "launcher/version.cfg.old"}));
    EXPECT_EQ(readFile(destination_ / "launcher/version.cfg"), "7");
    EXPECT_EQ(readFile(destination_ / "launcher/clone/launcher.cfg"), "clone list");
    const std::string own = " : it names one of the launcher's own files";
    EXPECT_EQ(logged(kArchiveLogEntryRefused),
              (Lines{"refused archive entry : launcher/version.cfg" + own,
                     "refused archive entry : launcher/update.cfg" + own,
                     "refused archive entry : launcher/update.2nd" + own,
                     "refused archive entry : launcher/launcher" + own,
                     "refused archive entry : launcher/libUI.so" + own,
                     "refused archive entry : launcher/libAZMain.so" + own,
                     "refused archive entry : launcher/libUIWindow.so" + own,
                     "refused archive entry : launcher/release.serial" + own,
                     "refused archive entry : ./launcher//version.cfg" + own,
                     "refused archive entry : launcher/version.cfg" + own,  // made with '\\'
                     "refused archive entry : launcher/update.cfg/" + own,
                     "refused archive entry : launcher/update.2nd/inside.txt" + own}));
}

// The room an extraction needs is known from the headers: short of it, nothing is
// written and the log says so with both figures.
TEST_F(PosixExtractTest, TooLittleRoomWritesNothingAndSaysHowMuchIsMissing) {
    if (!mountSmallDestination("size=512k")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    writeFile(destination_ / "big.bin", "old");
    writeFile(sandbox_ / "content", randomBytes(2 << 20, 4));
    const fs::path zip = pythonZip("step.zip", "f('small.txt', b'small')\nf('big.bin', open('" +
                                                   (sandbox_ / "content").string() +
                                                   "', 'rb').read())\nf('after.txt', b'after')\n");
    const std::uint64_t free = destinationFreeSpace();
    EXPECT_EQ(extract(zip), 0);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"big.bin"}));
    EXPECT_EQ(readFile(destination_ / "big.bin"), "old");
    // small.txt, then the new big.bin whole beside the old one, then after.txt, each in
    // whole blocks.
    const std::uint64_t block = blockSize();
    const std::uint64_t needed = block + (2 << 20) - block + block;
    EXPECT_EQ(
        logged(kArchiveLogNoDiskSpace),
        Lines{"not enough disk space : " + destination_.string() + " : " + std::to_string(free) +
              " bytes free, " + std::to_string(needed) + " bytes needed"});
}

// A replaced file gives its room back only once its successor is whole beside it: a
// step replacing a large file with one as large needs that room free first.
TEST_F(PosixExtractTest, AReplacedFileStillTakesItsRoomWhileItsSuccessorIsWritten) {
    if (!mountSmallDestination("size=512k")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    writeFile(destination_ / "big.bin", randomBytes(300 << 10, 9));
    const std::uint64_t free = destinationFreeSpace();
    ASSERT_LT(free, 300u << 10);
    const fs::path zip = pythonZip("step.zip", "import os\nf('big.bin', os.urandom(300 << 10))\n");
    EXPECT_EQ(extract(zip), 0);
    EXPECT_EQ(
        logged(kArchiveLogNoDiskSpace),
        Lines{"not enough disk space : " + destination_.string() + " : " + std::to_string(free) +
              " bytes free, " + std::to_string(300u << 10) + " bytes needed"});
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"big.bin"}));
    EXPECT_EQ(readFile(destination_ / "big.bin"), randomBytes(300 << 10, 9));
}

// Each replaced file gives its room back once its successor is in place, so a step
// that replaces many files needs room for the largest rise, not for the whole step.
TEST_F(PosixExtractTest, ReplacedFilesGiveTheirRoomBack) {
    if (!mountSmallDestination("size=512k")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    writeFile(destination_ / "a.bin", randomBytes(200 << 10, 6));
    writeFile(destination_ / "b.bin", randomBytes(200 << 10, 7));
    ASSERT_LT(destinationFreeSpace(), 200u << 10);  // less than the step holds in all
    const fs::path zip = pythonZip("step.zip", R"(
import os
f('a.bin', os.urandom(100 << 10))
f('b.bin', os.urandom(100 << 10))
)");
    EXPECT_EQ(extract(zip), 1);
    EXPECT_EQ(fs::file_size(destination_ / "a.bin"), 100u << 10);
    EXPECT_EQ(fs::file_size(destination_ / "b.bin"), 100u << 10);
    EXPECT_TRUE(logged(kArchiveLogNoDiskSpace).empty());
}

// A run killed while writing a large file leaves it half-written beside its target;
// on a tight disk, the repeated step counts the room that gives back.
TEST_F(PosixExtractTest, AHalfWrittenFileOfAKilledRunGivesItsRoomBackFirst) {
    if (!mountSmallDestination("size=512k")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    writeFile(destination_ / "big.bin", "old");
    writeFile(destination_ / unpack::temporaryNameFor("big.bin"), randomBytes(300 << 10, 8));
    ASSERT_LT(destinationFreeSpace(), 300u << 10);
    const fs::path zip = pythonZip("step.zip", "import os\nf('big.bin', os.urandom(300 << 10))\n");
    EXPECT_EQ(extract(zip), 1);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"big.bin"}));
    EXPECT_EQ(fs::file_size(destination_ / "big.bin"), 300u << 10);
}

// Every small file takes a whole block, and a name of its own: a step of many small
// files that fits by bytes but not by blocks, or not by names, is refused before
// anything is written.
TEST_F(PosixExtractTest, ManySmallFilesAreCountedInBlocksAndNames) {
    struct Case {
        const char* name;
        const char* options;
        bool figures;
    } const cases[] = {
        {"blocks", "size=256k", true},
        {"names", "size=8m,nr_inodes=64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!mountSmallDestination(c.options)) {
            GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
        }
        {
            std::lock_guard lock(progressMutex);
            logCalls.clear();
        }
        writeFile(destination_ / "keep.txt", "old");
        const std::uint64_t free = destinationFreeSpace();
        const fs::path zip = pythonZip("step.zip", R"(
for n in range(200):
    f('many/f%03d' % n, b'x' * 60)
f('keep.txt', b'new')
)");
        EXPECT_EQ(extract(zip), 0);
        EXPECT_EQ(tree(destination_), (std::set<std::string>{"keep.txt"}));
        EXPECT_EQ(readFile(destination_ / "keep.txt"), "old");
        const std::string line = "not enough disk space : " + destination_.string();
        // The folder, 200 files, and keep.txt beside the old one at its peak.
        const std::uint64_t needed = (1 + 200 + 1) * blockSize();
        EXPECT_EQ(logged(kArchiveLogNoDiskSpace),
                  Lines{c.figures ? line + " : " + std::to_string(free) + " bytes free, " +
                                        std::to_string(needed) + " bytes needed"
                                  : line});
        ::umount2(mounted_.c_str(), MNT_DETACH);
        mounted_.clear();
    }
}

// A version recorded after an extraction whose files the disk may not hold would name
// files a power cut could take back: the extraction fails, with the system's reason.
TEST_F(PosixExtractTest, FilesTheDiskDidNotTakeFailTheExtraction) {
    fs::create_directories(destination_ / "data");
    writeFile(destination_ / "data/game.dat", "old");
    const fs::path zip = pythonZip("step.zip", "f('data/game.dat', b'new')\n");
    const std::string entry = destination_.string() + "/data/game.dat";
    struct Case {
        const char* name;
        std::atomic<int>& flush;
        int failure;
        ArchiveArg reason;
        std::string line;
    } const cases[] = {
        // The step is then not done: the launcher records nothing and repeats it.
        {"file: write error", fileFlushFailure, EIO, kArchiveLogExtractionFailed,
         "files could not be brought onto the disk : " + entry + " : Input/output error"},
        {"file: room allotted only on writing", fileFlushFailure, ENOSPC, kArchiveLogNoDiskSpace,
         "not enough disk space : " + entry},
        {"folder: write error", folderFlushFailure, EIO, kArchiveLogExtractionFailed,
         "files could not be brought onto the disk : " + destination_.string() + "/data" +
             " : Input/output error"},
        {"folder: room allotted only on writing", folderFlushFailure, ENOSPC,
         kArchiveLogNoDiskSpace, "not enough disk space : " + destination_.string() + "/data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(destination_ / "data/game.dat", "old");
        {
            std::lock_guard lock(progressMutex);
            logCalls.clear();
        }
        c.flush = c.failure;
        const int extracted = extract(zip);
        c.flush = 0;
        EXPECT_EQ(extracted, 0);
        EXPECT_EQ(logged(c.reason), Lines{c.line});
        EXPECT_EQ(logCalls.size(), 1u);
        EXPECT_EQ(tree(destination_), (std::set<std::string>{"data/", "data/game.dat"}));
    }
    EXPECT_EQ(extract(zip), 1);  // the same extraction with a disk that takes it
    EXPECT_EQ(readFile(destination_ / "data/game.dat"), "new");
}

}  // namespace

}  // namespace extract_test
