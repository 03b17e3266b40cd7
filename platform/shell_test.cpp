/*
 * Starts real programs through startProgram and judges them by what they leave behind: mkdir is
 * given relative names, and the tests then look for those directories under root(), so root() has
 * to be the current directory. A successful result only says that the program began to run, which
 * is why appears() has to wait for the effects. The last test covers the failure path, comparing
 * reasons word for word.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/scratch_installation.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

class StartProgram : public ScratchInstallation {
protected:
    // The started program runs on its own; wait a little for what it does.
    bool appears(const fs::path& path) const {
        // The steady clock keeps the ten-second limit independent of changes to the wall clock. A
        // directory that is already there returns at once, otherwise the check repeats every 5 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(root() / path)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_F(StartProgram, SplitsParametersOnBlanksAndInterpretsNothing) {
    ASSERT_TRUE(
        platform::startProgram(L"/bin/mkdir", L"  one\t\ttwo  $(three) \"four five\"  ").started);
    // Five words come out: the runs of blanks, also at both ends, give no empty word, and the
    // quotes stay in the names.
    for (const char* name : {"one", "two", "$(three)", "\"four", "five\""}) {
        EXPECT_TRUE(appears(name)) << name;
    }
}

TEST_F(StartProgram, StartedProgramIsNoChildOfTheCaller) {
    ASSERT_TRUE(platform::startProgram(L"/bin/mkdir", L"done").started);
    ASSERT_TRUE(appears("done"));
    errno = 0;
    // With WNOHANG a child that is still running would give 0; -1 with ECHILD means there is none
    // at all, the intermediate process having been reaped inside startProgram.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(StartProgram, BareNameIsLookedUpInTheCurrentDirectoryOnly) {
    EXPECT_FALSE(platform::startProgram(L"mkdir", L"from-path").started);  // on PATH, not here
    fs::copy_file("/bin/mkdir", root() / "local-mkdir");
    EXPECT_TRUE(platform::startProgram(L"local-mkdir", L"from-here").started);
    EXPECT_TRUE(appears("from-here"));
    EXPECT_FALSE(fs::exists(root() / "from-path"));
}

TEST_F(StartProgram, ProgramThatCannotStartIsReportedWithTheReason) {
    std::ofstream(root() / "plain.txt") << "not a program";
    // Without an execute bit the exec is refused, as it is for a directory.
    fs::permissions(root() / "plain.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root() / "folder.exe");
    const struct {
        std::wstring program;
        const wchar_t* reason;
    } cases[] = {
        {widePath(root()) + L"/absent", L"No such file or directory"},
        {L"", L"No such file or directory"},
        {L"plain.txt", L"Permission denied"},
        {L"folder.exe", L"Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const platform::ProgramStart start = platform::startProgram(c.program, L"");
        EXPECT_FALSE(start.started);
        EXPECT_EQ(start.reason, c.reason);
    }
    const platform::ProgramStart started = platform::startProgram(L"/bin/true", L"");
    EXPECT_TRUE(started.started);
    EXPECT_EQ(started.reason, L"");
}

}  // namespace
