/*
 * Runs the path helpers against real directories by moving the process's current directory. That
 * directory is shared by the whole process, so both path tests save the old one and restore it at
 * their end; the last test covers text conversion.
 */
#include "launcher/common/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/common/strings.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace common {
namespace {

namespace fs = std::filesystem;

TEST(Paths, AbsolutePathAndFileExistsInsideTheInstallation) {
    const Sandbox sandbox("paths_test");
    const fs::path root = sandbox.root();
    fs::create_directories(root / "data");
    std::ofstream marker(root / "data" / "test.enc");
    marker.close();
    const fs::path previous = fs::current_path();
    fs::current_path(root);

    EXPECT_EQ(common::absolutePath(L"data/test.enc"), widePath(root) + L"/data/test.enc");
    EXPECT_TRUE(common::fileExists(common::absolutePath(L"data/test.enc")));
    EXPECT_TRUE(common::fileExists(common::absolutePath(L"data")));  // a directory counts
    EXPECT_FALSE(common::fileExists(common::absolutePath(L"data/internal.txt")));
    EXPECT_FALSE(common::fileExists(common::absolutePath(L"Bin/x64/QuarnMain.exe")));

    // A failed EXPECT does not leave the test, so this is still reached, and the sandbox is
    // destroyed only after the process has moved out of it.
    fs::current_path(previous);
}

TEST(Paths, NoCurrentDirectoryGivesNoAbsolutePath) {
    const fs::path previous = fs::current_path();
    const Sandbox sandbox("paths_gone");
    const fs::path gone = sandbox / "gone";
    fs::create_directory(gone);
    // The process has to stand in the directory before it is removed; that leaves it without a
    // usable current directory.
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(common::absolutePath(L"launcher/update.cfg"), L"");  // not "/launcher/update.cfg"
    EXPECT_FALSE(common::fileExists(common::absolutePath(L"launcher")));
    fs::current_path(previous);
}

TEST(Strings, ConvertThroughThePlatformEncoding) {
    EXPECT_EQ(common::toNarrow(L"caf\u00e9"), "caf\xC3\xA9");
    EXPECT_EQ(common::toWide("caf\xC3\xA9"), L"caf\u00e9");
    // The byte 0xFF never occurs in UTF-8, so the conversion gives an empty result.
    EXPECT_EQ(common::toWide("\xFF"), L"");
}

}  // namespace
}  // namespace common
