#include "launcher/logic/launcher_logic_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/logic/check_value.h"
#include "launcher/logic/crc32_table.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/deadline.h"
#include "tests/support/silent_ui.h"
#include "tests/support/ui_recorder.h"

namespace logic {

namespace {

// A UI whose readiness the test decides; everything else is ignored.
class ReadinessUi final : public SilentUi {
public:
    std::atomic<bool> ready{false};
    std::atomic<int> readyQuestions{0};
    bool isReady() override { return ++readyQuestions, ready.load(); }
};

class LogicThreadTest : public ::testing::Test {
protected:
    // Records which tasks ran; task i answers results[i].
    launcherLogicThread::TaskSource tasks(const std::vector<bool>& results) {
        return [this, results](launcherLogicThread&) {
            launcherLogicThread::TaskList list;
            for (std::size_t i = 0; i < results.size(); ++i) {
                list.push_back([this, i, ok = results[i]] {
                    std::lock_guard lock(mutex);
                    ran.push_back(static_cast<int>(i));
                    return ok;
                });
            }
            return list;
        };
    }
    std::vector<int> waitForRun(std::size_t count) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (ran.size() >= count) return ran;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(mutex);
        return ran;
    }

    std::shared_ptr<ReadinessUi> uiObject = std::make_shared<ReadinessUi>();
    ui_bridge::InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(uiObject)};
    std::mutex mutex;
    std::vector<int> ran;
};

TEST_F(LogicThreadTest, UiThatNeverGetsReadyRunsNoTaskAndShutdownCompletes) {
    {
        launcherLogicThread logic(nullptr, &handler, tasks({true, true, true}));
        while (uiObject->readyQuestions < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }  // the destructor must return although the UI never answered true
    EXPECT_TRUE(ran.empty());
}

TEST_F(LogicThreadTest, TasksRunInOrderOnceTheUiIsReady) {
    launcherLogicThread logic(nullptr, &handler, tasks({true, true, true}));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(waitForRun(0).empty());
    uiObject->ready = true;
    EXPECT_EQ(waitForRun(3), (std::vector<int>{0, 1, 2}));
}

TEST_F(LogicThreadTest, FailingTaskDropsTheTasksBehindIt) {
    uiObject->ready = true;
    for (const auto& [results, expected] : {
             std::pair{std::vector<bool>{false, true, true}, std::vector<int>{0}},
             std::pair{std::vector<bool>{true, false, true}, std::vector<int>{0, 1}},
         }) {
        ran.clear();
        launcherLogicThread logic(nullptr, &handler, tasks(results));
        awaitOrEnd([&] { return logic.finished(); }, std::chrono::seconds(20),
                   "the logic thread never finished");
        EXPECT_EQ(ran, expected);
    }
}

// A run that failed can be run again in the same process, from a fresh task list and
// with nothing of the run before; only after a failure, and never while one runs.
TEST_F(LogicThreadTest, RetryRunsTheTasksAgainOnlyAfterAFailedRun) {
    struct Listener final : RunListener {
        std::atomic<int> changes{0};
        void runChanged() override { ++changes; }
        void planned(const ui_bridge::Plan&) override {}
    } listener;
    std::atomic<int> runs{0};
    std::atomic<bool> hold{false};
    const auto source = [&](launcherLogicThread& logic) {
        const int run = ++runs;
        launcherLogicThread::TaskList list;
        list.push_back([&logic, &hold, run] {
            // What the run before left must be gone.
            const bool fresh = logic.updateEntries().empty() && logic.latestVersion() == 0;
            logic.updateEntries().emplace_back();
            logic.setLatestVersion(run);
            while (hold && logic.running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return fresh && run >= 3;  // the first two runs fail
        });
        return list;
    };
    launcherLogicThread logic(nullptr, &handler, source);
    logic.setRunListener(&listener);
    EXPECT_FALSE(logic.retry()) << "the UI is not ready: nothing ran yet";
    uiObject->ready = true;
    const auto waitUntil = [](auto condition) {
        for (int i = 0; i < 2000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    ASSERT_TRUE(waitUntil([&] { return logic.canRetry(); }));
    EXPECT_FALSE(logic.updating());
    hold = true;
    EXPECT_TRUE(logic.retry());
    EXPECT_FALSE(logic.retry()) << "one retry at a time";
    ASSERT_TRUE(waitUntil([&] { return runs == 2; }));
    EXPECT_TRUE(logic.updating());
    EXPECT_FALSE(logic.canRetry());
    EXPECT_FALSE(logic.retry()) << "a run is under way";
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return logic.canRetry(); }));
    EXPECT_TRUE(logic.retry());
    ASSERT_TRUE(waitUntil([&] { return runs == 3 && logic.finished(); }));
    EXPECT_FALSE(logic.canRetry());
    EXPECT_FALSE(logic.retry()) << "the last run succeeded";
    // Each run's start and end, less the first start (before the listener was set).
    EXPECT_GE(listener.changes.load(), 5);
}

TEST_F(LogicThreadTest, ShutdownEndsAThreadWaitingForARetry) {
    uiObject->ready = true;
    {
        launcherLogicThread logic(nullptr, &handler, tasks({false}));
        while (!logic.canRetry()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }  // the destructor must not wait for a retry that never comes
    EXPECT_EQ(ran, std::vector<int>{0});
}

TEST_F(LogicThreadTest, ShutdownBetweenTasksRunsNoFurtherTask) {
    uiObject->ready = true;
    std::atomic<bool> firstStarted{false};
    auto source = [&](launcherLogicThread& logic) {
        launcherLogicThread::TaskList list;
        list.push_back([&] {
            firstStarted = true;
            while (logic.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;  // finished its work, but the launcher is stopping
        });
        list.push_back([this] { return ran.push_back(1), true; });
        return list;
    };
    {
        launcherLogicThread logic(nullptr, &handler, source);
        awaitOrEnd([&] { return firstStarted.load(); }, std::chrono::seconds(20),
                   "the first task never started");
    }
    EXPECT_TRUE(ran.empty());
}

TEST(LogicThreadExceptions, ATaskThatThrowsFailsWithItsReasonAndTheProcessGoesOn) {
    const auto ui = std::make_shared<RecordingUi>();  // ready at once
    ui_bridge::InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(ui)};
    std::atomic<bool> laterTaskRan{false};
    const auto source = [&](launcherLogicThread&) {
        return launcherLogicThread::TaskList{
            []() -> bool { throw std::runtime_error("cannot convert the path"); },
            [&] { return laterTaskRan = true; },
        };
    };
    launcherLogicThread logic(nullptr, &handler, source);
    awaitOrEnd([&] { return logic.finished(); }, std::chrono::seconds(20),
               "the logic thread never finished");
    EXPECT_FALSE(laterTaskRan);
    EXPECT_EQ(
        ui->log().lines({UiCall::log, UiCall::status}),
        (std::vector<std::string>{
            "log " + std::string(launcherLogicThread::kTaskFailedLog) + "cannot convert the path",
            "status UPDATE_ERROR.",
        }));
}

TEST_F(LogicThreadTest, CancelsTheArchiveLibraryAtShutdown) {
    const auto cancels =
        platform::Module::load(L"scripted_archive.dll").function<int (*)()>("scriptedCancels");
    ASSERT_NE(cancels, nullptr);
    const int before = cancels();
    { launcherLogicThread logic(nullptr, &handler, tasks({}), L"scripted_archive.dll"); }
    EXPECT_EQ(cancels(), before + 1);
}

TEST_F(LogicThreadTest, LoadsTheCheckKeyOfTheBuild) {
    launcherLogicThread logic(nullptr, &handler, tasks({}));
    EXPECT_TRUE(checkKeyLoaded());
}

TEST(Crc32Table, IsTheStandardReflectedTable) {
    constexpr Crc32Table table = buildCrc32Table();
    static_assert(table[0] == 0);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

}  // namespace

}  // namespace logic
