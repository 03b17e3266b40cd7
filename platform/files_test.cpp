/*
 * Runs the file functions on a real directory tree and checks the effects through std::filesystem.
 * The fixture puts a directory "dir" and a one-byte "file" under the sandbox root before each of
 * its tests, and path() turns names below that root into the wide paths the functions take. Tests
 * may therefore delete or change these entries without affecting each other's starting state.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/encoding.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "dir");
        std::ofstream(root / "file") << "x";
    }
    std::wstring path(const char* relative) const { return widePath(root / relative); }
    // Must stay declared before root, which is initialised from it; members are constructed in the
    // order of declaration.
    Sandbox sandbox{"files_test"};
    const fs::path root = sandbox.root();
};

TEST_F(FilesTest, ProbeOpenTellsFileNotFoundFromPathNotFound) {
    // The last two cases reach pathNotFound by different ways: "nodir/missing" fails with ENOENT
    // and has no parent directory, while "file/below" fails with ENOTDIR.
    struct Case {
        const char* path;
        platform::OpenOutcome expected;
    } const cases[] = {
        {"file", platform::OpenOutcome::opened},
        {"dir", platform::OpenOutcome::opened},
        {"missing", platform::OpenOutcome::fileNotFound},
        {"dir/missing", platform::OpenOutcome::fileNotFound},
        {"nodir/missing", platform::OpenOutcome::pathNotFound},
        {"file/below", platform::OpenOutcome::pathNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::probeOpen(path(c.path)), c.expected) << c.path;
}

TEST_F(FilesTest, UnreadableEntryStillCountsAsPresent) {
    // Permission bits do not stop root from reading, so the probe would report opened and the test
    // would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::ofstream(root / "dir" / "locked") << "x";
    fs::permissions(root / "dir" / "locked", fs::perms::none);
    EXPECT_EQ(platform::probeOpen(path("dir/locked")), platform::OpenOutcome::otherError);
}

TEST_F(FilesTest, ClearReadOnlyMakesTheFileWritableForItsOwner) {
    fs::permissions(root / "file", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(platform::clearReadOnly(path("file")));
    // Compares the whole mode: 0440 must become 0640, so the group's read bit stays and nobody
    // else gains write permission.
    EXPECT_EQ(fs::status(root / "file").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(platform::clearReadOnly(path("missing")));
}

TEST_F(FilesTest, RemoveFileKeepsDirectoriesWithContentAndMakeDirectoriesMakesEveryLevel) {
    EXPECT_TRUE(platform::removeFile(path("file")));
    EXPECT_FALSE(fs::exists(root / "file"));
    // A second removal still succeeds, since only the absence of the file afterwards counts.
    EXPECT_TRUE(platform::removeFile(path("file")));  // already gone
    std::ofstream(root / "dir" / "content") << "x";
    EXPECT_FALSE(platform::removeFile(path("dir")));
    EXPECT_TRUE(fs::is_directory(root / "dir"));
    fs::remove(root / "dir" / "content");
    EXPECT_TRUE(platform::removeFile(path("dir")));  // empty: in the way of a file
    fs::create_directory(root / "dir");
    // An empty path is refused outright, unlike a missing file, which counts as removed.
    EXPECT_FALSE(platform::removeFile(L""));

    // Combines names outside ASCII, a doubled slash and a trailing slash, so conversion and the
    // skipping of empty steps are tested in one call.
    const std::string name = "\xEA\xB2\x8C\xEC\x9E\x84/\xC3\x9C//level/";
    EXPECT_TRUE(platform::makeDirectories(path(("made/" + name).c_str())));
    EXPECT_TRUE(
        fs::is_directory(root / "made" / "\xEA\xB2\x8C\xEC\x9E\x84" / "\xC3\x9C" / "level"));
    EXPECT_TRUE(platform::makeDirectories(path("made")));  // exists: still true
    std::ofstream(root / "plain") << "x";
    // Here mkdir reports EEXIST for "plain", which is no directory, so the walk stops at the first
    // level. The next check meets the same file as the last level.
    EXPECT_FALSE(platform::makeDirectories(path("plain/below")));
    EXPECT_FALSE(platform::makeDirectories(path("plain")));
}

// Run from a directory that was removed, or whose name is not text, the process has no
// current directory it could name.
TEST_F(FilesTest, UnusableCurrentDirectoryIsEmptyWithAReason) {
    // The current directory belongs to the whole process, so it is saved here and restored after
    // each case; otherwise later tests would start in an unusable one.
    const fs::path previous = fs::current_path();
    struct Case {
        const char* name;
        bool removed;
        const char* reason;
    } const cases[] = {
        {"gone", true, "removed"},
        {"bad-\xFF", false, "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        fs::create_directory(root / c.name);
        fs::current_path(root / c.name);
        // The process is still inside the directory when it is removed, which makes getcwd fail
        // with ENOENT.
        if (c.removed) fs::remove(root / c.name);
        EXPECT_EQ(platform::currentDirectory(), L"") << c.name;
        EXPECT_NE(platform::currentDirectoryProblem().find(c.reason), std::string::npos)
            << platform::currentDirectoryProblem();
        fs::current_path(previous);
    }
    // Back in a usable directory the reason must be empty again, as nothing is remembered between
    // calls.
    EXPECT_EQ(platform::currentDirectoryProblem(), "");
}

TEST_F(FilesTest, CopyPermissionsCarriesThePermissionBitsOnly) {
    std::ofstream(root / "new") << "new";
    // The target starts at 0600 and the source is set to 04750. The expected 0750 shows that
    // execute and group bits arrive while the set-user-id bit does not.
    fs::permissions(root / "new", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(root / "file", fs::perms::set_uid | fs::perms::owner_all |
                                       fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(platform::copyPermissions(path("file"), path("new")));
    EXPECT_EQ(fs::status(root / "new").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(platform::copyPermissions(path("missing"), path("new")));
    EXPECT_FALSE(platform::copyPermissions(path("file"), path("missing")));
}

TEST(Files, CurrentAndExecutableDirectory) {
    EXPECT_EQ(platform::currentDirectory(), widePath(fs::current_path()));
    // Reads the link through std::filesystem, so the expected value does not come from the code
    // under test.
    const auto exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::executableDirectory(), widePath(exe.parent_path()));
}

}  // namespace

#include "platform/replace_file.h"

namespace {

TEST_F(FilesTest, MoveFileOverReplacesTheTargetOrLeavesBothAlone) {
    std::ofstream(root / "quarn.exe.temp") << "new";
    std::ofstream(root / "quarn.exe") << "old";
    // A target without write permission must not prevent its replacement.
    fs::permissions(root / "quarn.exe", fs::perms::owner_read);
    EXPECT_TRUE(platform::moveFileOver(path("quarn.exe.temp"), path("quarn.exe")));
    EXPECT_FALSE(fs::exists(root / "quarn.exe.temp"));
    // Opened only after the move, so it reads what the name leads to now.
    std::ifstream in(root / "quarn.exe");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    // With no source the move must fail and leave the existing target in place.
    EXPECT_FALSE(platform::moveFileOver(path("missing"), path("quarn.exe")));
    EXPECT_TRUE(fs::exists(root / "quarn.exe"));
}

}  // namespace
