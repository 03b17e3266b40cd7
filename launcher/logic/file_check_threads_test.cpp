#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/silent_ui.h"

namespace {

using namespace std::chrono_literals;

// Records statuses and action switches; never ready, so no update task runs.
class StatusUi final : public SilentUi {
public:
    void setStatus(const std::wstring& status) override { add(status); }
    void setActionsEnabled(int on) override { add(L"actions " + std::to_wstring(on)); }

    std::vector<std::wstring> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void add(std::wstring call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::wstring> calls_;
};

class FileCheckThreadsTest : public ::testing::Test {
protected:
    std::shared_ptr<StatusUi> uiObject = std::make_shared<StatusUi>();
    InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(uiObject)};
    launcherLogicThread::TaskSource noTasks = [](launcherLogicThread&) {
        return launcherLogicThread::TaskList{};
    };
};

TEST_F(FileCheckThreadsTest, EachRequestRunsACheckOnItsOwnThreadOneAtATime) {
    std::latch release(1);
    std::atomic<int> inside{0}, mostInside{0}, ran{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    launcherLogicThread logic(nullptr, &handler, noTasks);
    logic.setFileCheckRunner([&](launcherLogicThread&) {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        if (std::this_thread::get_id() == caller) onCaller = true;
        release.wait();
        std::this_thread::sleep_for(10ms);
        --inside;
        ++ran;
    });
    logic.onFileCheck();  // both return while the first check still waits
    logic.onFileCheck();
    release.count_down();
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
    EXPECT_EQ(uiObject->calls(), std::vector<std::wstring>{L"after stop"});
}

TEST_F(FileCheckThreadsTest, DefaultCheckReportsTheUnreachableListAndGivesTheActionsBack) {
    launcherLogicThread logic(nullptr, &handler, noTasks);
    logic.onFileCheck();
    const std::vector<std::wstring> expected{L"actions 0", ui_contract::kFileCheckStart,
                                             ui_contract::kUpdateError, L"actions 1"};
    for (int i = 0; i < 2000 && uiObject->calls().size() < expected.size(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(uiObject->calls(), expected);
}

}  // namespace
