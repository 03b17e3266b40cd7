#include "launcher/ui_bridge/interface_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records every call as text; `destroyed` outlives the object.
class RecordingUi final : public launcherUIInterface {
public:
    RecordingUi(std::vector<std::string>& calls, std::atomic<bool>& destroyed)
        : calls_(calls), destroyed_(destroyed) {}
    ~RecordingUi() override { destroyed_ = true; }

    bool isReady() override { return record("isReady"), true; }
    void initialize(int argc, char**, const UICallbacks*) override {
        record("initialize " + std::to_string(argc));
    }
    int run() override { return record("run"), 7; }
    void writeLogW(const std::wstring& line) override {
        record("writeLogW " + std::to_string(line.size()));
    }
    void writeLog(const std::string& line) override { record("writeLog " + line); }
    int checkState(int code) override { return record("checkState"), code + 10; }
    int showMessage(int message) override {
        record("showMessage");
        if (onShowMessage) onShowMessage();
        return message == 0 ? ui_contract::kAnswerYes : 0;
    }
    void setItemProgress(std::int64_t d, std::int64_t t) override {
        record("item " + std::to_string(d) + "/" + std::to_string(t));
    }
    void setTotalProgress(std::int64_t d, std::int64_t t) override {
        record("total " + std::to_string(d) + "/" + std::to_string(t));
    }
    void setProgressText(const std::wstring&) override { record("text"); }
    void setDownloadRate(int rate) override { record("rate " + std::to_string(rate)); }
    void setStatus(const std::wstring&) override { record("status"); }
    void setActionsEnabled(int enabled) override { record("actions " + std::to_string(enabled)); }

    std::function<void()> onShowMessage;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string>& calls_;
    std::atomic<bool>& destroyed_;
};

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
    std::vector<std::string> calls;
    std::atomic<bool> destroyed{false};
    auto ui = std::make_shared<RecordingUi>(calls, destroyed);
    InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(ui)};
    InterfaceHandler copy = handler;

    std::vector<int> results;
    callEverything(copy, results);
    EXPECT_EQ(results, (std::vector<int>{ui_contract::kAnswerYes, 1, 7, 11}));
    EXPECT_EQ(calls, (std::vector<std::string>{"showMessage", "isReady", "run", "checkState",
                                               "initialize 2", "writeLogW 3", "writeLog line",
                                               "item 5/10", "total 1099511627776/2199023255552",
                                               "text", "rate 300", "status", "actions 1"}));
    EXPECT_TRUE(handler.alive());
}

TEST(InterfaceHandler, GoneObjectGivesGoneValuesAndForwardsNothing) {
    std::vector<std::string> calls;
    std::atomic<bool> destroyed{false};
    auto ui = std::make_shared<RecordingUi>(calls, destroyed);
    InterfaceHandler released{std::weak_ptr<launcherUIInterface>(ui)};
    ui.reset();
    ASSERT_TRUE(destroyed);
    InterfaceHandler neverHadOne;  // getObj returned null

    for (InterfaceHandler* handler : {&released, &neverHadOne}) {
        std::vector<int> results;
        callEverything(*handler, results);
        EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_FALSE(handler->alive());
    }
    EXPECT_TRUE(calls.empty());
}

TEST(InterfaceHandler, ObjectOutlivesCallsInProgressOnOtherThreads) {
    std::vector<std::string> calls;
    std::atomic<bool> destroyed{false};
    auto ui = std::make_shared<RecordingUi>(calls, destroyed);
    std::latch bothInside(2);
    std::latch ownerReleased(1);
    std::atomic<int> sawDestroyed{0};
    ui->onShowMessage = [&] {
        bothInside.arrive_and_wait();
        ownerReleased.wait();
        if (destroyed) ++sawDestroyed;
    };

    InterfaceHandler main{std::weak_ptr<launcherUIInterface>(ui)};
    InterfaceHandler torrentCopy = main;
    int first = 0, second = 0;
    std::thread a([&] { first = main.showMessage(0); });
    std::thread b([&] { second = torrentCopy.showMessage(0); });
    bothInside.wait();
    ui.reset();  // the owner lets go while both calls are still inside the object
    EXPECT_FALSE(destroyed);
    ownerReleased.count_down();
    a.join();
    b.join();

    EXPECT_TRUE(destroyed);  // the last returning call deleted it
    EXPECT_EQ(sawDestroyed, 0);
    EXPECT_EQ(first, ui_contract::kAnswerYes);
    EXPECT_EQ(second, ui_contract::kAnswerYes);
    EXPECT_FALSE(main.alive());
}

}  // namespace
