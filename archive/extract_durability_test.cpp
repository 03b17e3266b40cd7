// What a power cut or a failing disk may leave of a step: each file the step wrote and
// each folder whose entries it changed are flushed before ExtractEx reports the step done (the
// launcher then records its version), and when the rename that puts a file where a folder stood
// fails, the folder moved aside for it is back at its name before ExtractEx returns. And the
// writers of a step, made to overlap by holding back a rename: entries of one name still land in
// archive order, and a disk too tight for files written side by side gets them one after the other.
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "archive/destination.h"
#include "archive/tests/extract_fixture.h"
#include "archive/tests/kill_hook.h"
#include "tests/support/call_record.h"

namespace extract_test {

namespace {

using namespace std::chrono_literals;

class DurableExtractionTest : public ExtractTest {
protected:
    void TearDown() override {
        call_record::stop();
        killAfterRenames(0, false);
        if (mounted_) ::umount2(destination_.c_str(), MNT_DETACH);
        ExtractTest::TearDown();
    }

    // A file system of `size` on the destination, in a mount namespace of this process.
    bool mountSmallDestination(const char* size) {
        mounted_ = ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("tmpfs", destination_.c_str(), "tmpfs", 0, size) == 0;
        return mounted_;
    }

    std::uint64_t destinationFreeSpace() const {
        struct statvfs info {};
        EXPECT_EQ(::statvfs(destination_.c_str(), &info), 0);
        return std::uint64_t{info.f_bavail} * info.f_frsize;
    }

    bool mounted_ = false;
};

// Waits until `holds` or `most` has passed.
template <typename Holds>
void waitFor(Holds holds, std::chrono::milliseconds most) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!holds() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
}

// The position of the last successful rename onto `target`; calls.size() when none.
std::size_t lastRenameOnto(const std::vector<call_record::Call>& calls, const std::string& target) {
    std::size_t last = calls.size();
    for (std::size_t at = 0; at < calls.size(); ++at) {
        if (calls[at].target == target && !calls[at].function.ends_with("(failed)")) last = at;
    }
    return last;
}

TEST_F(DurableExtractionTest, EveryFileAndItsFoldersAreFlushedOnceInPlaceBeforeExtractReturns) {
    writeFile(destination_ / "old.dat", "old");
    const fs::path zip = pythonZip("step.zip", R"(
f('old.dat', b'new')
f('a/b.dat', b'b' * 5000, deflate=True)
f('c.dat', b'c')
f('x/y/z.dat', b'z' * 70000, deflate=True)
)");
    const std::string folder = fs::canonical(destination_).string();
    call_record::start();
    EXPECT_EQ(extract(zip), 1);
    const std::vector<call_record::Call> calls = call_record::stop();
    SCOPED_TRACE(call_record::shown(calls));
    // Every folder below the destination here is new, so every folder on a file's way
    // holds an entry this step made.
    for (const std::string file : {"old.dat", "a/b.dat", "c.dat", "x/y/z.dat"}) {
        SCOPED_TRACE(file);
        const std::string target = folder + "/" + file;
        const std::size_t placed = lastRenameOnto(calls, target);
        ASSERT_LT(placed, calls.size()) << "no rename onto it seen";
        EXPECT_LT(std::min(call_record::find(calls, "fdatasync", target, {}, placed + 1),
                           call_record::find(calls, "fsync", target, {}, placed + 1)),
                  calls.size())
            << "its data was not flushed once it stood at its name";
        for (fs::path parent = fs::path(target).parent_path();; parent = parent.parent_path()) {
            EXPECT_LT(call_record::find(calls, "fsync", parent.string(), {}, placed + 1),
                      calls.size())
                << parent << " was not flushed after the file took its name";
            if (parent == folder) break;
        }
    }
    EXPECT_EQ(call_record::find(calls, "syncfs", folder), calls.size())
        << "the whole file system was synced, other programs' writes with it";
    EXPECT_EQ(readFile(destination_ / "old.dat"), "new");
}

TEST_F(DurableExtractionTest, AFolderMovedAsideIsPutBackWhenTheFileCannotTakeItsName) {
    // Where folders and files cannot swap in one step, the folder is moved aside and the
    // new file renamed onto its name: that second rename fails here (a disk error).
    fs::create_directories(destination_ / "becomes_file/deep");
    writeFile(destination_ / "becomes_file/inner.dat", "old inner");
    writeFile(destination_ / "becomes_file/deep/x.dat", "old x");
    writeFile(destination_ / "kept.dat", "kept");
    const fs::path zip = pythonZip("step.zip", "f('becomes_file', b'new file')\n");
    ASSERT_TRUE(killAfterRenames(0, true));  // no kill, swaps refused
    call_record::start();
    call_record::failRename("/becomes_file", 1, EIO);
    EXPECT_EQ(extract(zip), 0);
    SCOPED_TRACE(call_record::shown(call_record::stop()));
    killAfterRenames(0, false);
    ASSERT_TRUE(fs::is_directory(destination_ / "becomes_file")) << "the folder is not back";
    EXPECT_EQ(readFile(destination_ / "becomes_file/inner.dat"), "old inner");
    EXPECT_EQ(readFile(destination_ / "becomes_file/deep/x.dat"), "old x");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"becomes_file/", "becomes_file/deep/",
                                                         "becomes_file/deep/x.dat",
                                                         "becomes_file/inner.dat", "kept.dat"}));
    // The same step on a disk that takes it.
    EXPECT_EQ(extract(zip), 1);
    EXPECT_EQ(readFile(destination_ / "becomes_file"), "new file");
}

TEST_F(DurableExtractionTest, EntriesOfOneNameLandInArchiveOrderWhileTheFirstIsHeldBack) {
    const fs::path zip = pythonZip("step.zip", R"(
import random
r = random.Random(3)
for n in range(8):
    f('same.bin', b'version %d ' % n + r.randbytes(60000), deflate=n % 2 == 0)
f('other.bin', b'other')
)");
    const std::string same = fs::canonical(destination_).string() + "/same.bin";
    std::atomic<bool> held{false};
    call_record::start();
    // The first placement of same.bin waits: every later entry of that name is handed to
    // another writer meanwhile, and must wait for it in turn.
    call_record::beforeRename([&](const call_record::Call& call) {
        if (call.target == same && !held.exchange(true)) std::this_thread::sleep_for(300ms);
    });
    EXPECT_EQ(extract(zip), 1);
    call_record::stop();
    EXPECT_TRUE(held.load());
    EXPECT_EQ(readFile(destination_ / "same.bin").substr(0, 10), "version 7 ");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"other.bin", "same.bin"}));
}

TEST_F(DurableExtractionTest, ADiskTooTightForWritersSideBySideGetsTheFilesOneByOne) {
    if (!mountSmallDestination("size=2m")) {
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    }
    // Four files replaced by as many of their size: room for one beside its old self,
    // not for four.
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        writeFile(destination_ / name, randomBytes(400 << 10, 11));
    }
    const std::uint64_t free = destinationFreeSpace();
    ASSERT_GT(free, 400u << 10);
    ASSERT_LT(free, 800u << 10);
    const fs::path zip = pythonZip("step.zip", R"(
import os
for name in ('a.bin', 'b.bin', 'c.bin', 'd.bin'):
    f(name, os.urandom(400 << 10))
)");
    // The first placement waits until a second file stands written beside it (or a while
    // has passed): writers side by side would then be sure to meet the full disk.
    const fs::path folder = destination_;
    std::atomic<bool> held{false};
    call_record::start();
    call_record::beforeRename([&](const call_record::Call&) {
        if (held.exchange(true)) return;
        waitFor(
            [&] {
                int temporaries = 0;
                for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
                    temporaries += fs::exists(folder / unpack::temporaryNameFor(name));
                return temporaries >= 2;
            },
            500ms);
    });
    EXPECT_EQ(extract(zip), 1);
    call_record::stop();
    EXPECT_TRUE(logged(kArchiveLogNoDiskSpace).empty()) << logged(kArchiveLogNoDiskSpace)[0];
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        EXPECT_EQ(fs::file_size(destination_ / name), 400u << 10) << name;
    }
}

}  // namespace

}  // namespace extract_test
