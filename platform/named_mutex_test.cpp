#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1); }
    Sandbox sandbox{"mutex_test"};
    const fs::path runtimeDir = sandbox.root();
};

TEST_F(NamedMutexTest, ExistsExactlyWhileAHandleIsOpen) {
    EXPECT_EQ(platform::NamedMutex::open(L"QuarnUpdate").error,
              platform::NamedMutex::OpenError::notFound);
    {
        auto first = platform::NamedMutex::create(L"QuarnUpdate");
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->alreadyExisted);
        EXPECT_EQ(platform::NamedMutex::lockFilePath(L"QuarnUpdate"),
                  (runtimeDir / "QuarnUpdate.mutex").string());

        auto second = platform::NamedMutex::create(L"QuarnUpdate");
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->alreadyExisted);

        auto opened = platform::NamedMutex::open(L"QuarnUpdate");
        EXPECT_TRUE(opened.handle.has_value());
        EXPECT_EQ(platform::NamedMutex::open(L"Other").error,
                  platform::NamedMutex::OpenError::notFound);
    }
    // The lock file stays behind, but with no holder the mutex is gone.
    EXPECT_TRUE(fs::exists(runtimeDir / "QuarnUpdate.mutex"));
    EXPECT_EQ(platform::NamedMutex::open(L"QuarnUpdate").error,
              platform::NamedMutex::OpenError::notFound);
    EXPECT_FALSE(platform::NamedMutex::create(L"QuarnUpdate")->alreadyExisted);
}

TEST_F(NamedMutexTest, AnOutsideProgramHoldingTheLockFileOwnsTheMutex) {
    const std::string lockFile = platform::NamedMutex::lockFilePath(L"QGATE");
    // util-linux flock(1): exactly what another program does to hold the mutex.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::execlp("flock", "flock", "--shared", "--no-fork", lockFile.c_str(), "sleep", "30",
                 nullptr);
        ::_exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = platform::NamedMutex::open(L"QGATE").handle.has_value();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(platform::NamedMutex::create(L"QGATE")->alreadyExisted);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(platform::NamedMutex::open(L"QGATE").handle.has_value());
}

}  // namespace
