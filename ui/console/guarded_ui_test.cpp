#include "ui/console/guarded_ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/support/ui_recorder.h"

namespace console_ui {
namespace {

struct Guarded {
    std::shared_ptr<UiCallLog> log = std::make_shared<UiCallLog>();
    RecordingUi* inner = new RecordingUi(log);
    GuardedUi ui{std::unique_ptr<launcherUIInterface>(inner)};

    void throwOnEveryCall() {
        log->onCall = [](const UiCall&) { throw std::runtime_error("the UI broke"); };
    }
};

TEST(GuardedUi, EveryCallReachesTheObjectAndItsAnswersComeBack) {
    Guarded g;
    g.inner->answers.run = 7;
    g.inner->answers.checkState = [](int code) { return code + 10; };
    g.inner->answers.showMessage = [](int message) { return message + 20; };
    char program[] = "launcher";
    char* argv[] = {program, nullptr};
    const UICallbacks callbacks;
    EXPECT_TRUE(g.ui.isReady());
    g.ui.initialize(1, argv, &callbacks);
    EXPECT_EQ(g.ui.run(), 7);
    EXPECT_EQ(g.ui.checkState(1), 11);
    EXPECT_EQ(g.ui.showMessage(0), 20);
    g.ui.writeLog("narrow");
    g.ui.writeLogW(L"wide");
    g.ui.setItemProgress(1, 2);
    g.ui.setTotalProgress(3, 4);
    g.ui.setProgressText(L"2 / 5");
    g.ui.setDownloadRate(5);
    g.ui.setStatus(L"DOWNLOADING.");
    g.ui.setActionsEnabled(1);
    EXPECT_EQ(g.log->lines(), (std::vector<std::string>{
                                  "isReady", "initialize 1", "run", "checkState 1", "showMessage 0",
                                  "log narrow", "log wide", "item 1/2", "total 3/4", "text 2 / 5",
                                  "rate 5", "status DOWNLOADING.", "actions 1"}));
}

// A question the UI could not answer gets the contract's "no": the start-up check and the
// update are blocked, the other launchers are not ended.
TEST(GuardedUi, QuestionThatThrowsIsAnsweredNo) {
    Guarded g;
    g.throwOnEveryCall();
    EXPECT_NE(g.ui.checkState(ui_contract::kCheckBeforeStartup), 0);
    EXPECT_NE(g.ui.checkState(ui_contract::kCheckBeforeUpdate), 0);
    EXPECT_NE(g.ui.showMessage(ui_contract::kMessageOtherUpdaterRunning), ui_contract::kAnswerYes);
}

// Nothing else could tell the launcher: the process ends by abort(), for the crash handler.
TEST(GuardedUiDeathTest, OperationThatThrowsWithoutAnAnswerEndsTheProcess) {
    const std::vector<std::pair<const char*, std::function<void(GuardedUi&)>>> operations{
        {"isReady", [](GuardedUi& ui) { (void)ui.isReady(); }},
        {"initialize", [](GuardedUi& ui) { ui.initialize(0, nullptr, nullptr); }},
        {"run", [](GuardedUi& ui) { (void)ui.run(); }},
        {"writeLog", [](GuardedUi& ui) { ui.writeLog("line"); }},
        {"writeLogW", [](GuardedUi& ui) { ui.writeLogW(L"line"); }},
        {"setItemProgress", [](GuardedUi& ui) { ui.setItemProgress(1, 2); }},
        {"setTotalProgress", [](GuardedUi& ui) { ui.setTotalProgress(1, 2); }},
        {"setProgressText", [](GuardedUi& ui) { ui.setProgressText(L"1 / 2"); }},
        {"setDownloadRate", [](GuardedUi& ui) { ui.setDownloadRate(1); }},
        {"setStatus", [](GuardedUi& ui) { ui.setStatus(L"EXTRACTING"); }},
        {"setActionsEnabled", [](GuardedUi& ui) { ui.setActionsEnabled(1); }},
    };
    for (const auto& [name, operation] : operations) {
        Guarded g;
        g.throwOnEveryCall();
        EXPECT_DEATH(operation(g.ui), "") << name;
    }
}

}  // namespace
}  // namespace console_ui
