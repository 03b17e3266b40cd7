#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "dir");
        std::ofstream(root / "file", std::ios::binary) << content;
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    }
    std::wstring path(const char* relative) const { return widePath(root / relative); }

    Sandbox sandbox{"read_file_test"};
    const fs::path root = sandbox.root();
    std::string content = std::string(70000, 'q') + "end";
};

TEST_F(ReadFileTest, OpensOnlyRegularFilesAndKeepsTheNotFoundKinds) {
    struct Case {
        const char* path;
        platform::OpenOutcome expected;
    } const cases[] = {
        {"file", platform::OpenOutcome::opened},
        {"dir", platform::OpenOutcome::otherError},   // a directory is not a file to read
        {"fifo", platform::OpenOutcome::otherError},  // and opening a pipe must not block
        {"missing", platform::OpenOutcome::fileNotFound},
        {"nodir/missing", platform::OpenOutcome::pathNotFound},
        {"file/below", platform::OpenOutcome::pathNotFound},
    };
    for (const auto& c : cases) {
        platform::OpenOutcome outcome{};
        const auto file = platform::ReadFile::open(path(c.path), outcome);
        EXPECT_EQ(outcome, c.expected) << c.path;
        EXPECT_EQ(file.isOpen(), c.expected == platform::OpenOutcome::opened) << c.path;
    }
}

TEST_F(ReadFileTest, FilesBelowADirectoryKeepTheOutcomesAndReuseTheirPath) {
    const fs::path folder = root / "dir" / "K\xc3\xa4se \xe5\x9c\xb0";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "\xc3\xa9t\xc3\xa9.dat", std::ios::binary) << "abc";
    std::ofstream(folder / "b", std::ios::binary) << "b";
    platform::DirectoryFiles below(widePath(folder));
    struct Case {
        std::wstring relative;
        platform::OpenOutcome expected;
        std::uint64_t size;
    } const cases[] = {
        // A long path first: the shorter ones after it must not keep any of its tail.
        {L"sub/\u00e9t\u00e9.dat", platform::OpenOutcome::opened, 3},
        {L"b", platform::OpenOutcome::opened, 1},
        {L"/b", platform::OpenOutcome::opened, 1},  // still below the directory
        {L"/", platform::OpenOutcome::otherError, 0},
        {L"", platform::OpenOutcome::otherError, 0},
        {L"sub", platform::OpenOutcome::otherError, 0},
        {L"sub/missing", platform::OpenOutcome::fileNotFound, 0},
        {L"missing", platform::OpenOutcome::fileNotFound, 0},
        {L"nodir/missing", platform::OpenOutcome::pathNotFound, 0},
        {L"b/below", platform::OpenOutcome::pathNotFound, 0},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), platform::OpenOutcome::otherError, 0},
        {L"b", platform::OpenOutcome::opened, 1},
    };
    for (const auto& c : cases) {
        platform::OpenOutcome outcome{};
        const auto file = below.open(c.relative, outcome);
        EXPECT_EQ(outcome, c.expected) << c.size;
        EXPECT_EQ(file.isOpen(), c.expected == platform::OpenOutcome::opened);
        if (file.isOpen()) {
            EXPECT_EQ(file.size(), c.size);
        }
    }

    platform::OpenOutcome outcome{};
    platform::DirectoryFiles unusable(std::wstring(1, static_cast<wchar_t>(0xDFFF)));
    EXPECT_FALSE(unusable.open(L"b", outcome).isOpen());
    EXPECT_EQ(outcome, platform::OpenOutcome::otherError);
    // Below a directory that is missing, or is a file, the path is not found.
    for (const char* base : {"gone", "b"}) {
        platform::DirectoryFiles below(widePath(folder / base));
        EXPECT_FALSE(below.open(L"b", outcome).isOpen());
        EXPECT_EQ(outcome, platform::OpenOutcome::pathNotFound) << base;
    }
}

TEST(DirectoryFiles, NoDirectoryOpensNothingBelowTheRoot) {
    platform::DirectoryFiles none(L"");
    platform::OpenOutcome outcome{};
    EXPECT_FALSE(none.open(L"etc/hostname", outcome).isOpen());
    EXPECT_EQ(outcome, platform::OpenOutcome::otherError);
}
TEST_F(ReadFileTest, ReadsTheWholeFileInPieces) {
    platform::OpenOutcome outcome{};
    auto file = platform::ReadFile::open(path("file"), outcome);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), content.size());
    std::string read;
    char buffer[4096];
    for (std::int64_t got; (got = file.read(buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(read, content);

    platform::ReadFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());  // NOLINT(bugprone-use-after-move): the move empties it
    EXPECT_EQ(moved.read(buffer, sizeof buffer), 0);
}

TEST_F(ReadFileTest, WholeFileComesOnlyFromARegularFileReadToItsEnd) {
    EXPECT_EQ(platform::readWholeFile(path("file")), content);
    EXPECT_EQ(platform::readWholeFile(path("missing")), std::nullopt);
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        const fs::path odd = root / "odd";
        if (!placeOddEntry(odd, c.kind)) continue;  // cannot be shown to this process
        std::optional<std::string> whole = "not read", start = "not read";
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                whole = platform::readWholeFile(widePath(odd));
                start = platform::readFileStart(widePath(odd), 6);
            },
            odd));
        EXPECT_EQ(whole, std::nullopt);
        EXPECT_EQ(start, std::nullopt);
        removeOddEntry(odd);
    }
}

TEST_F(ReadFileTest, WholeFileBeyondTheLimitIsRefusedAndTheStartIsCut) {
    EXPECT_EQ(platform::readWholeFile(path("file"), content.size()), content);
    EXPECT_EQ(platform::readWholeFile(path("file"), content.size() - 1), std::nullopt);
    EXPECT_EQ(platform::readFileStart(path("file"), 6), "qqqqqq");
    EXPECT_EQ(platform::readFileStart(path("file"), content.size() + 10), content);
    EXPECT_EQ(platform::readFileStart(path("file"), 0), "");

    // Far larger than a configuration file, and refused before anything is read.
    const fs::path sparse = root / "sparse";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, platform::kWholeFileLimit + 1);
    EXPECT_EQ(platform::readWholeFile(widePath(sparse)), std::nullopt);
    EXPECT_EQ(platform::readFileStart(widePath(sparse), 2), std::string(2, '\0'));
}

}  // namespace
