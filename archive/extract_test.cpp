// The archive library as the launcher meets it: loaded at run time by its module name,
// given a callback record, and asked to extract archives made by zip and by Python.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/destination.h"
#include "contracts/archive_contract.h"
#include "platform/module.h"
#include "tests/support/sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What callback 9 received: (user data, progress), in order.
std::mutex progressMutex;
std::vector<std::pair<ArchiveArg, ArchiveArg>> progressCalls;
std::atomic<bool> progressedPastZero{false};
std::set<std::thread::id> progressThreads;

// The host's callbacks may come from any thread of the library, but never two at once.
std::atomic<int> callbacksRunning{0};
std::atomic<bool> callbacksOverlapped{false};

class InCallback {
public:
    InCallback() {
        if (callbacksRunning.fetch_add(1) != 0) {
            callbacksOverlapped = true;
        }
    }
    ~InCallback() { callbacksRunning.fetch_sub(1); }
};

void recordProgress(ArchiveArg userData, ArchiveArg, ArchiveArg progress) {
    const InCallback inside;
    std::lock_guard lock(progressMutex);
    progressCalls.emplace_back(userData, progress);
    progressThreads.insert(std::this_thread::get_id());
    if (progress > 0) {
        progressedPastZero = true;
    }
}

// What callback 10 received: (reason, line), in order.
std::vector<std::pair<ArchiveArg, std::string>> logCalls;

void recordLog(ArchiveArg, ArchiveArg reason, ArchiveArg line) {
    const InCallback inside;
    std::lock_guard lock(progressMutex);
    logCalls.emplace_back(reason, reinterpret_cast<const char*>(line));
}

void ignore1(ArchiveArg) {}

ArchiveCallbacks recordingCallbacks() {
    ArchiveCallbacks callbacks{};
    callbacks.size = sizeof(ArchiveCallbacks);
    callbacks.callback1 = ignore1;
    callbacks.callback2 = ignore1;
    callbacks.onExtractProgress = recordProgress;
    callbacks.onExtractLog = recordLog;
    return callbacks;
}

bool run(std::vector<std::string> arguments, const std::string& directory = ".") {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Helpers for the Python scripts that build archives with names and types zip(1)
// will not make: f(name, data, mode, deflate), d(name), link(name, target).
constexpr char kZipPreamble[] = R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
z = zipfile.ZipFile(sys.argv[1], 'w')
def entry(name, kind_mode, deflate=False):
    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
    i.create_system = 3
    i.external_attr = kind_mode << 16
    i.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    return i
def f(name, data, mode=0o644, deflate=False):
    z.writestr(entry(name, 0o100000 | mode, deflate), data)
def d(name):
    z.writestr(entry(name, 0o40755), b'')
def link(name, target):
    z.writestr(entry(name, 0o120777), target)
)";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// Every name under root, directories with a trailing '/', links with their target.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(item.path(), root).string();
        if (item.is_symlink()) {
            name += " -> " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            name += '/';
        }
        names.insert(name);
    }
    return names;
}

mode_t permissions(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = platform::Module::load(L"AZMain.dll");
        ASSERT_TRUE(library_.loaded());
        init_ = library_.function<ArchiveInitFunction>(kArchiveInitExport);
        extract_ = library_.function<ArchiveExtractFunction>(kArchiveExtractExport);
        cancel_ = library_.function<ArchiveCancelFunction>(kArchiveCancelExport);
        ASSERT_TRUE(init_ && extract_ && cancel_);
        init_(&callbacks_);  // also clears a cancel left by an earlier test

        {
            std::lock_guard lock(progressMutex);
            progressCalls.clear();
            logCalls.clear();
            progressThreads.clear();
        }
        progressedPastZero = false;
        callbacksOverlapped = false;

        destination_ = sandbox_ / "dest";
        fs::create_directory(destination_);
    }

    void TearDown() override {
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
        }
    }

    // Builds sandbox/name from Python lines using the helpers above.
    fs::path pythonZip(const std::string& name, const std::string& body) {
        const fs::path script = sandbox_ / (name + ".py");
        writeFile(script, std::string(kZipPreamble) + body + "\nz.close()\n");
        fs::path zip = sandbox_ / name;
        EXPECT_TRUE(run({"python3", script.string(), zip.string()}));
        fs::remove(script);
        return zip;
    }

    int extract(const fs::path& zip, const char* mask = "*.*") {
        ExtractParams params{
            sizeof(ExtractParams), &userToken_, zip.c_str(), destination_.c_str(), mask, 0, 0};
        return extract_(&params);
    }

    std::vector<ArchiveArg> progressValues() {
        std::lock_guard lock(progressMutex);
        std::vector<ArchiveArg> values;
        for (const auto& [userData, progress] : progressCalls) {
            EXPECT_EQ(userData, reinterpret_cast<ArchiveArg>(&userToken_));
            values.push_back(progress);
        }
        return values;
    }

    // The lines callback 10 received with `reason`, in order.
    Lines logged(ArchiveArg reason) {
        std::lock_guard lock(progressMutex);
        Lines lines;
        for (const auto& [given, line] : logCalls) {
            if (given == reason) {
                lines.push_back(line);
            }
        }
        return lines;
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

    // Python reads the archive back: every entry not named in `refused` must stand in
    // the destination as the archive's last entry of that name holds it.
    void expectExtractedAsArchived(const fs::path& zip, std::size_t files) {
        const fs::path check = sandbox_ / "check.py";
        writeFile(check, R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
last = {}
for i in z.infolist():
    if not i.filename.startswith('..') and not i.is_dir():
        last[i.filename] = z.read(i)
for name, data in last.items():
    with open(os.path.join(sys.argv[2], name), 'rb') as f:
        assert f.read() == data, name
assert len(last) == int(sys.argv[3]), len(last)
)");
        EXPECT_TRUE(run({"python3", check.string(), zip.string(), destination_.string(),
                         std::to_string(files)}));
        fs::remove(check);
    }

    std::uint64_t destinationFreeSpace() const {
        struct statvfs info {};
        EXPECT_EQ(::statvfs(destination_.c_str(), &info), 0);
        return std::uint64_t{info.f_bavail} * info.f_frsize;
    }

    platform::Module library_ = platform::Module::load(L"");
    ArchiveInitFunction init_ = nullptr;
    ArchiveExtractFunction extract_ = nullptr;
    ArchiveCancelFunction cancel_ = nullptr;
    ArchiveCallbacks callbacks_ = recordingCallbacks();
    int userToken_ = 0;
    Sandbox sandbox_{"archive-test"};
    fs::path destination_;
    std::string mounted_;
};

TEST_F(ExtractTest, ProgressRisesByBytesFromZeroToFullScale) {
    const fs::path source = sandbox_ / "source";
    fs::create_directories(source / "data" / "maps");
    writeFile(source / "data" / "a.bin", randomBytes(3 << 20, 1));
    writeFile(source / "data" / "maps" / "b.bin", randomBytes(1 << 20, 2));
    writeFile(source / "small.txt", "small");
    ASSERT_TRUE(run({"zip", "-q", "-r", (sandbox_ / "step.zip").string(), "."}, source.string()));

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

    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(permissions(destination_ / "readonly.txt"), 0444 & ~mask);
    EXPECT_EQ(permissions(destination_ / "tool"), 0755 & ~mask);
    EXPECT_EQ(permissions(destination_ / "setuid"), 0755 & ~mask);
}

// The same files packed three ways by Info-ZIP zip, which stores every mode whole
// (set-id bits included), and by our publisher.
TEST_F(ExtractTest, StoredModesAreAppliedWithoutSpecialBitsAndWithinTheUmask) {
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
    Lines zip = {"zip", "-q"};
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
TEST_F(ExtractTest, EntriesWithoutAUnixModeKeepTheModeOfTheFileTheyReplace) {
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
    // A link the installation already holds is replaced, never written through.
    fs::create_symlink("../outside.txt", destination_ / "planted");
    const std::string absolute = (sandbox_ / "absolute.txt").string();
    const fs::path zip = pythonZip("hostile.zip", R"(
f('../escape.txt', b'x')
f('sub/../../escape.txt', b'x')
f('..\\escape.txt', b'x')
f('sub\\..\\..\\escape.txt', b'x')
f(')" + absolute + R"(', b'x')
f('C:/escape.txt', b'x')
link('link', ')" + sandbox_.root().string() + R"(')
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
                     "refused archive entry : " + absolute + leaves,
                     "refused archive entry : C:/escape.txt" + leaves,
                     "refused archive entry : link : it is a link",
                     "refused archive entry : up : it is a link"}));
}

// A step that brought the launcher's own files could record a version its files do
// not hold, or put a folder where the launcher writes; the clone list is the
// publisher's to ship.
TEST_F(ExtractTest, LauncherOwnFilesAreRefusedAndTheCloneListIsNot) {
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

TEST_F(ExtractTest, FileEntryNeverReplacesADirectory) {
    fs::create_directory(destination_ / "data");
    writeFile(destination_ / "data" / "keep.bin", "keep");
    const fs::path zip = pythonZip("step.zip", R"(
f('data', b'not a directory')
f('other.txt', b'other')
)");
    EXPECT_EQ(extract(zip), 0);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"data/", "data/keep.bin", "other.txt"}));
}

// The archive's game.dat cannot be extracted whole: the old one must survive, and no
// temporary file may be left beside it.
TEST_F(ExtractTest, BrokenArchivesFailAndKeepOldFiles) {
    const std::string content = randomBytes(200000, 3);
    const auto makeStep = [&](const std::string& name) {
        return pythonZip(name, "f('first.txt', b'first')\nf('game.dat', open('" +
                                   (sandbox_ / "content").string() + "', 'rb').read())\n");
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

TEST_F(ExtractTest, TemporaryFileOfAKilledRunIsTakenOverWhenTheStepIsRepeated) {
    fs::create_directory(destination_ / "data");
    writeFile(destination_ / unpack::temporaryNameFor("data/game.dat"), "half-written");
    // Killed after it moved the old file aside, before the new one took its name.
    writeFile(destination_ / unpack::replacedNameFor("data/game.dat"), "old");
    EXPECT_EQ(extract(pythonZip("step.zip", "f('data/game.dat', b'whole')\n")), 1);
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"data/", "data/game.dat"}));
    EXPECT_EQ(readFile(destination_ / "data" / "game.dat"), "whole");
}

// The room an extraction needs is known from the headers: short of it, nothing is
// written and the log says so with both figures.
TEST_F(ExtractTest, TooLittleRoomWritesNothingAndSaysHowMuchIsMissing) {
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
    // small.txt, then the new big.bin whole beside the old one, then after.txt.
    const std::uint64_t needed = 5 + (2 << 20) - 3 + 5;
    EXPECT_EQ(
        logged(kArchiveLogNoDiskSpace),
        Lines{"not enough disk space : " + destination_.string() + " : " + std::to_string(free) +
              " bytes free, " + std::to_string(needed) + " bytes needed"});
}

// Each replaced file gives its room back once its successor is in place, so a step
// that replaces many files needs room for the largest rise, not for the whole step.
TEST_F(ExtractTest, ReplacedFilesGiveTheirRoomBack) {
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

// Room the headers cannot foresee (every small file takes a whole block) runs out
// while writing: the files already whole stay, and the log says the disk is full.
TEST_F(ExtractTest, DiskFullWhileWritingIsSaidInWords) {
    if (!mountSmallDestination("size=256k")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    writeFile(destination_ / "keep.txt", "old");
    const fs::path zip = pythonZip("step.zip", R"(
for n in range(200):
    f('many/f%03d' % n, b'x')
f('keep.txt', b'new')
)");
    EXPECT_EQ(extract(zip), 0);
    const Lines full = logged(kArchiveLogNoDiskSpace);
    ASSERT_FALSE(full.empty());
    const std::string prefix = "not enough disk space : " + destination_.string() + "/";
    for (const std::string& line : full) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    }
    EXPECT_TRUE(logged(kArchiveLogEntryFailed).empty());        // never as the system's words
    EXPECT_EQ(readFile(destination_ / "keep.txt").size(), 3u);  // old or new, never torn
    EXPECT_EQ(readFile(destination_ / "many/f000"), "x");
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
// libarchive otherwise; archives written to a pipe (sizes after the data) and with
// other methods come out whole all the same.
TEST_F(ExtractTest, StreamedArchivesAndOtherMethodsAreExtractedWhole) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        // Entries inflated in one call and block by block, on both sides of the limit.
        {"deflated around one piece", R"(
import random
r = random.Random(5)
sizes = [0, 1, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 << 20]
for n in range(24):
    size = sizes[n % 6]
    data = r.randbytes(size) if n % 12 < 6 else bytes(size)
    i = entry('w/f%02d' % n, 0o100644)
    i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, data)
)"},
        {"other methods", R"(
import random
r = random.Random(3)
for n in range(24):
    i = entry('m/f%02d' % n, 0o100644)
    i.compress_type = [zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA, zipfile.ZIP_DEFLATED][n % 3]
    z.writestr(i, r.randbytes(r.randrange(0, 200000)) + bytes(50000))
)"},
        {"written to a pipe", R"(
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
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        const fs::path zip = pythonZip("step.zip", c.script);
        EXPECT_EQ(extract(zip), 1);
        expectExtractedAsArchived(zip, 24);
        EXPECT_TRUE(logCalls.empty());
    }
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
    ExtractParams params{
        sizeof(ExtractParams) - 8, nullptr, zip.c_str(), destination_.c_str(), "*.*", 0, 0};
    EXPECT_EQ(extract_(&params), 0);  // shorter than the record we know
    params.size = sizeof(ExtractParams);
    params.archivePath = nullptr;
    EXPECT_EQ(extract_(&params), 0);
    params.archivePath = zip.c_str();
    const std::string missing = (sandbox_ / "no-such-dir").string();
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
    params.destination = destination_.c_str();
    params.fileMask = nullptr;
    EXPECT_EQ(extract_(&params), 1);
    init_(nullptr);
    EXPECT_EQ(extract_(&params), 1);
    EXPECT_TRUE(progressValues().empty());
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"a.txt"}));
}

}  // namespace
