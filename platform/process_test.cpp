#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::optional<platform::ProcessInfo> find(std::uint32_t id) {
    const auto processes = platform::systemProcessTable().snapshot();
    if (!processes) return std::nullopt;
    const auto it = std::find_if(processes->begin(), processes->end(),
                                 [&](const auto& p) { return p.id == id; });
    if (it == processes->end()) return std::nullopt;
    return *it;
}

// A child running sleep, once /proc shows it under that name.
pid_t startSleep() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    for (int wait = 0; wait < 500; ++wait) {
        const auto seen = find(static_cast<std::uint32_t>(child));
        if (seen && seen->executableName == L"sleep") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child;
}

bool endedBy(pid_t child, int signal) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == signal;
}

bool endedByKill(pid_t child) {
    return endedBy(child, SIGKILL);
}

TEST(Process, SnapshotNamesThisProcessByItsExecutableAndUser) {
    auto& table = platform::systemProcessTable();
    const auto self = find(table.currentProcessId());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executableName, L"platform_test");
    EXPECT_EQ(self->owner, std::to_wstring(::getuid()));
    EXPECT_EQ(table.currentUser(), self->owner);
    EXPECT_EQ(platform::launcherExecutableName(), L"launcher");
    // The same file as the one this process runs, by path and by device and inode.
    const auto own = table.ownExecutable();
    char path[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", path, sizeof path - 1), 0);
    EXPECT_EQ(own.path, std::wstring(path, path + std::strlen(path)));
    EXPECT_FALSE(own.fileId.empty());
    EXPECT_EQ(self->executable.fileId, own.fileId);
    EXPECT_TRUE(platform::sameExecutable(self->executable, own));
    // And the folder it runs in, by the path the system gives it.
    char folder[4096] = {};
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    EXPECT_EQ(table.ownFolder(), std::wstring(folder, folder + std::strlen(folder)));
    EXPECT_EQ(self->folder, table.ownFolder());
}

// Which files count as one: the device and inode decide, or the path where a file was
// replaced; nothing unreadable matches anything.
TEST(Process, SameExecutableComparesTheFile) {
    const platform::ExecutableFile own{L"/games/one/launcher/launcher", "8:100"};
    const struct {
        platform::ExecutableFile other;
        bool same;
    } cases[] = {
        {own, true},
        {{L"/bind/mount/launcher/launcher", "8:100"}, true},  // another name for the file
        {{L"/games/one/launcher/launcher", "8:101"}, true},   // replaced while running
        {{L"/games/two/launcher/launcher", "8:200"}, false},  // another installation
        {{L"/games/one/launcher/Launcher", "8:300"}, false},  // letter case counts here
        {{L"", ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::sameExecutable(c.other, own), c.same) << c.other.fileId;
    }
    EXPECT_FALSE(platform::sameExecutable({L"", ""}, {L"", ""}));
}

TEST(Process, AskToEndSendsTheRequestAndStillRunningSeesTheEnd) {
    const pid_t child = startSleep();
    ASSERT_GT(child, 0);
    const auto info = find(static_cast<std::uint32_t>(child));
    ASSERT_TRUE(info);
    auto& table = platform::systemProcessTable();
    EXPECT_TRUE(table.stillRunning(*info));
    EXPECT_TRUE(table.askToEnd(*info));
    // Ended but not reaped yet: a zombie runs nothing.
    bool ended = false;
    for (int wait = 0; wait < 500 && !ended; ++wait) {
        ended = !table.stillRunning(*info);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(endedBy(child, SIGTERM));
    EXPECT_FALSE(table.askToEnd(*info));
}

TEST(Process, TerminateEndsTheProcessAtOnce) {
    const pid_t child = startSleep();
    ASSERT_GT(child, 0);
    const auto info = find(static_cast<std::uint32_t>(child));
    ASSERT_TRUE(info);
    EXPECT_TRUE(platform::systemProcessTable().terminate(*info));
    EXPECT_TRUE(endedByKill(child));
    EXPECT_FALSE(platform::systemProcessTable().terminate(*info));
}

// An id from an older snapshot that now names another program or another user's
// process is left alone.
TEST(Process, TerminateLeavesAProcessThatNoLongerMatches) {
    const pid_t child = startSleep();
    ASSERT_GT(child, 0);
    const auto info = find(static_cast<std::uint32_t>(child));
    ASSERT_TRUE(info);
    auto otherName = *info;
    otherName.executableName = L"launcher";
    auto otherOwner = *info;
    otherOwner.owner = L"4294967294";
    auto otherFile = *info;
    otherFile.executable = {L"/games/one/launcher/launcher", "8:100"};
    auto& table = platform::systemProcessTable();
    for (const auto& other : {otherName, otherOwner, otherFile}) {
        EXPECT_FALSE(table.terminate(other));
        EXPECT_FALSE(table.askToEnd(other));
        EXPECT_FALSE(table.stillRunning(other));
    }
    EXPECT_EQ(::kill(child, 0), 0) << "the process was ended";
    ::kill(child, SIGKILL);
    EXPECT_TRUE(endedByKill(child));
}

}  // namespace
