#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

bool endedByKill(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

TEST(Process, SnapshotNamesThisProcessByItsExecutableAndUser) {
    auto& table = platform::systemProcessTable();
    const auto self = find(table.currentProcessId());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executableName, L"platform_test");
    EXPECT_EQ(self->owner, std::to_wstring(::getuid()));
    EXPECT_EQ(table.currentUser(), self->owner);
    EXPECT_EQ(platform::launcherExecutableName(), L"launcher");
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
    EXPECT_FALSE(platform::systemProcessTable().terminate(otherName));
    EXPECT_FALSE(platform::systemProcessTable().terminate(otherOwner));
    EXPECT_EQ(::kill(child, 0), 0) << "the process was ended";
    ::kill(child, SIGKILL);
    EXPECT_TRUE(endedByKill(child));
}

}  // namespace
