/*
 * Tests the handler against a recording UI object in three situations: object alive, object gone,
 * and object released by its owner during calls. The first two share one fixed sequence of calls,
 * so the same input must give real answers and log lines in one case and zeros and an empty log in
 * the other. The log is held separately from the UI object, so it can still be read after that
 * object is destroyed.
 */
#include "launcher/ui_bridge/interface_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/ui_recorder.h"

namespace ui_bridge {

namespace {

// A recording UI object that answers every question with something of its own.
std::shared_ptr<RecordingUi> answeringUi(const std::shared_ptr<UiCallLog>& log) {
    auto ui = std::make_shared<RecordingUi>(log);
    ui->answers.run = 7;
    // Gives 11 for code 1, which cannot be mistaken for the gone value 0.
    ui->answers.checkState = [](int code) { return code + 10; };
    ui->answers.showMessage = [](int message) {
        return message == 0 ? ui_contract::kAnswerYes : 0;
    };
    return ui;
}

// The order of calls here fixes the order of `results` and of the expected log lines, so a change
// must be made in the tests as well.
void callEverything(InterfaceHandler& handler, std::vector<int>& results) {
    results.push_back(handler.showMessage(0));
    results.push_back(handler.isReady() ? 1 : 0);
    results.push_back(handler.run());
    results.push_back(handler.checkState(1));
    handler.initialize(2, nullptr, nullptr);
    handler.writeLogW(L"abc");
    handler.writeLog("line");
    handler.setItemProgress(5, 10);
    handler.setTotalProgress(1LL << 40, 1LL << 41);  // 64-bit values pass unchanged
    handler.setProgressText(L"1 / 2");
    handler.setDownloadRate(300);
    handler.setStatus(ui_contract::kDownloading);
    handler.setActionsEnabled(1);
}

TEST(InterfaceHandler, ForwardsEveryCallWhileTheObjectLives) {
    const auto log = std::make_shared<UiCallLog>();
    auto ui = answeringUi(log);
    InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(ui)};
    // The calls go through the copy, which shows that a copied handler reaches the same object.
    InterfaceHandler copy = handler;

    std::vector<int> results;
    callEverything(copy, results);
    EXPECT_EQ(results, (std::vector<int>{ui_contract::kAnswerYes, 1, 7, 11}));
    EXPECT_EQ(log->lines(),
              (std::vector<std::string>{"showMessage 0", "isReady", "run", "checkState 1",
                                        "initialize 2", "log abc", "log line", "item 5/10",
                                        "total 1099511627776/2199023255552", "text 1 / 2",
                                        "rate 300", "status DOWNLOADING.", "actions 1"}));
    // Both log calls are recorded with the prefix "log", so only the kind at indexes 5 and 6 tells
    // them apart.
    EXPECT_EQ(log->calls()[5].kind, UiCall::wideLog);  // each log call reaches its own
    EXPECT_EQ(log->calls()[6].kind, UiCall::log);
    EXPECT_TRUE(handler.alive());
}

TEST(InterfaceHandler, GoneObjectGivesGoneValuesAndForwardsNothing) {
    const auto log = std::make_shared<UiCallLog>();
    auto ui = answeringUi(log);
    InterfaceHandler released{std::weak_ptr<launcherUIInterface>(ui)};
    // `ui` is the sole strong reference, as the handler holds a weak one, so this destroys the
    // object.
    ui.reset();
    ASSERT_TRUE(log->uiDestroyed);
    InterfaceHandler neverHadOne;  // getObj returned null

    for (InterfaceHandler* handler : {&released, &neverHadOne}) {
        std::vector<int> results;
        callEverything(*handler, results);
        EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_FALSE(handler->alive());
    }
    EXPECT_TRUE(log->calls().empty());
}

TEST(InterfaceHandler, ObjectOutlivesCallsInProgressOnOtherThreads) {
    const auto log = std::make_shared<UiCallLog>();
    auto ui = std::make_shared<RecordingUi>(log);
    // Counts the two callers; the main thread only waits on it.
    std::latch bothInside(2);
    std::latch ownerReleased(1);
    std::atomic<int> sawDestroyed{0};
    ui->answers.showMessage = [&](int) {
        bothInside.arrive_and_wait();
        ownerReleased.wait();
        if (log->uiDestroyed) ++sawDestroyed;
        return ui_contract::kAnswerYes;
    };

    InterfaceHandler main{std::weak_ptr<launcherUIInterface>(ui)};
    InterfaceHandler torrentCopy = main;
    int first = 0, second = 0;
    std::thread a([&] { first = main.showMessage(0); });
    std::thread b([&] { second = torrentCopy.showMessage(0); });
    // Without this wait the reset could come before a thread has locked its reference, and that
    // call would return 0.
    bothInside.wait();
    ui.reset();  // the owner lets go while both calls are still inside the object
    EXPECT_FALSE(log->uiDestroyed);
    ownerReleased.count_down();
    // Joining makes `first` and `second` readable here and ensures both temporary references are
    // gone.
    a.join();
    b.join();

    EXPECT_TRUE(log->uiDestroyed);  // the last returning call deleted it
    EXPECT_EQ(sawDestroyed, 0);
    EXPECT_EQ(first, ui_contract::kAnswerYes);
    EXPECT_EQ(second, ui_contract::kAnswerYes);
    EXPECT_FALSE(main.alive());
}

}  // namespace

}  // namespace ui_bridge
