#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/ui_recorder.h"

namespace logic {

namespace {

using namespace std::chrono_literals;

class FileCheckThreadsTest : public ::testing::Test {
protected:
    FileCheckThreadsTest() { uiObject->answers.ready = false; }  // so no update task runs

    // The statuses and action switches so far.
    std::vector<std::string> calls() const {
        return uiObject->log().lines({UiCall::status, UiCall::actions});
    }

    std::shared_ptr<RecordingUi> uiObject = std::make_shared<RecordingUi>();
    ui_bridge::InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(uiObject)};
    launcherLogicThread::TaskSource noTasks = [](launcherLogicThread&) {
        return launcherLogicThread::TaskList{};
    };
};

TEST_F(FileCheckThreadsTest, EachRequestRunsACheckOnItsOwnThreadOneAtATime) {
    // A flag rather than std::latch, whose waiters this mingw run-time may never wake.
    std::atomic<bool> released{false};
    std::atomic<int> inside{0}, mostInside{0}, ran{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    launcherLogicThread logic(nullptr, &handler, noTasks);
    logic.setFileCheckRunner([&](launcherLogicThread&) {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        if (std::this_thread::get_id() == caller) onCaller = true;
        while (!released) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(10ms);
        --inside;
        ++ran;
    });
    logic.onFileCheck();  // both return while the first check still waits
    logic.onFileCheck();
    released = true;
    while (ran < 2) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(mostInside, 1);  // they share the list files, so never both at once
    EXPECT_FALSE(onCaller);
    logic.onFileCheck();  // ended threads are reaped; a new request still runs
    while (ran < 3) std::this_thread::sleep_for(1ms);
}

TEST_F(FileCheckThreadsTest, ShutdownWaitsForTheRunningCheckAndDropsTheQueuedOne) {
    std::atomic<int> started{0};
    std::atomic<bool> firstDone{false};
    {
        launcherLogicThread logic(nullptr, &handler, noTasks);
        logic.setFileCheckRunner([&](launcherLogicThread& self) {
            ++started;
            while (self.running()) std::this_thread::sleep_for(1ms);
            // Still reporting after the flag cleared: the logic object must be alive.
            std::this_thread::sleep_for(50ms);
            self.ui().setStatus(L"after stop");
            firstDone = true;
        });
        logic.onFileCheck();
        logic.onFileCheck();
        while (started == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"status after stop"});
}

TEST_F(FileCheckThreadsTest, DefaultCheckReportsTheUnreachableListAndGivesTheActionsBack) {
    launcherLogicThread logic(nullptr, &handler, noTasks);
    logic.onFileCheck();
    const std::vector<std::string> expected{"actions 0", "status FILE_CHECK_START.",
                                            "status UPDATE_ERROR.", "actions 1"};
    for (int i = 0; i < 2000 && calls().size() < expected.size(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(calls(), expected);
}

}  // namespace

}  // namespace logic
