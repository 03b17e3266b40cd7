#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace {

TEST(Process, SnapshotNamesThisProcessByItsExecutable) {
    auto& table = platform::systemProcessTable();
    const auto processes = table.snapshot();
    ASSERT_TRUE(processes);
    const auto self = std::find_if(processes->begin(), processes->end(),
                                   [&](const auto& p) { return p.id == table.currentProcessId(); });
    ASSERT_NE(self, processes->end());
    EXPECT_EQ(self->executableName, L"platform_test");
    EXPECT_EQ(platform::launcherExecutableName(), L"launcher");
}

TEST(Process, TerminateEndsTheProcessAtOnce) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    EXPECT_TRUE(platform::systemProcessTable().terminate(static_cast<std::uint32_t>(child)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(platform::systemProcessTable().terminate(static_cast<std::uint32_t>(child)));
}

}  // namespace
