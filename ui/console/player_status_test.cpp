// The status as a window shows it: what a file check came to, worked out from the lines
// and words the launcher sends, the game being started, and the update's plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/screen_model.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using std::chrono::seconds;

struct CheckRun {
    std::int64_t listed = 0;         // the files the list names
    std::vector<std::string> lines;  // as the launcher logs them, in order
    const wchar_t* end = kUpdateComplete;
};

// A file check as the launcher reports it: the start, each file examined, the lines,
// then its end word.
ScreenModel afterCheck(const CheckRun& run) {
    ScreenModel model;
    model.setStatus(kUpdateComplete);
    model.setStatus(kFileCheckStart);
    for (std::int64_t i = 1; i <= run.listed; ++i) model.setItemProgress({i, run.listed});
    for (const std::string& line : run.lines) {
        model.addLog(line);
        // Repairs reset the item to (0, damaged files).
        if (line.starts_with("file update") || line.starts_with("updafe"))
            model.setItemProgress({0, 3});
    }
    model.setStatus(run.end);
    model.setItemProgress({1, 1});
    return model;
}

TEST(PlayerStatus, TheCheckResultComesFromTheLauncherCounts) {
    struct Case {
        const char* name;
        CheckRun run;
        std::string status;
        bool error;
    };
    const Case cases[] = {
        {"all fine",
         {1234, {"total count : 0"}},
         "All 1,234 files are fine. Ready to play.",
         false},
        {"one file, fine", {1, {"total count : 0"}}, "The 1 file is fine. Ready to play.", false},
        {"two repaired",
         {10,
          {"File not found : a", "File crc error : b", "file update : a", "file update : b",
           "total count : 2"}},
         "2 files repaired. Ready to play.",
         false},
        {"one repaired",
         {10, {"File not found : a", "file update : a", "total count : 1"}},
         "1 file repaired. Ready to play.",
         false},
        // The launcher names the first hundred repairs and sums up the rest.
        {"a thousand repaired, most as a sum",
         {5000, {"file update : a", "... and 999 more files updated", "total count : 1,000"}},
         "1,000 files repaired. Ready to play.",
         false},
        {"downloads of repairs failed, the launcher still says complete",
         {10,
          {"File not found : a", "File not found : b", "File not found : c", "updafe fail : a",
           "updafe fail : b", "updafe fail : c", "total count : 3"}},
         "3 files could not be repaired.",
         true},
        {"some repaired, some refused",
         {10,
          {"file update : a", "repair refused : b : the publisher's manifest does not list it",
           "total count : 2",
           "1 damaged files were not repaired: the server did not offer the publisher's copies"},
          kUpdateError},
         "1 file repaired, 1 could not be repaired.",
         true},
        // Failed before the count: the status says the check failed, the banner why.
        {"the list could not be read",
         {0, {"file list could not be downloaded"}, kUpdateError},
         "The file check failed.",
         true},
        {"all damaged files repaired, names the list could not read",
         {10,
          {"file update : a", "total count : 1",
           "2 files of the file list were not checked: their names are not text"},
          kUpdateError},
         "The file check failed.",
         true},
    };
    for (const Case& c : cases) {
        const ScreenModel model = afterCheck(c.run);
        EXPECT_EQ(model.playerStatus(Clock::now()), c.status) << c.name;
        EXPECT_EQ(model.playerStatusIsError(), c.error) << c.name;
        // The console's own status sentence is unchanged by it.
        EXPECT_EQ(model.statusLine(), c.run.end == kUpdateComplete
                                          ? "File check finished. Ready to play."
                                          : "The file check failed.")
            << c.name;
    }
}

TEST(PlayerStatus, TheResultStandsUntilTheNextRunAndAnUpdateHasNone) {
    ScreenModel model = afterCheck({3, {"total count : 0"}});
    model.setStatus(kFileCheckStart);
    EXPECT_EQ(model.playerStatus(Clock::now()), "Checking the installed files");
    model.setStatus(kUpdateComplete);  // a check stopped before its count
    EXPECT_EQ(model.playerStatus(Clock::now()), "File check finished. Ready to play.");

    // The lines of an update that look like a check's count nothing.
    ScreenModel update;
    update.setStatus(kReadyUpdate);
    update.addLog("total count : 5");
    update.setStatus(kUpdateComplete);
    EXPECT_EQ(update.playerStatus(Clock::now()), "The game is up to date. Ready to play.");
    EXPECT_TRUE(update.checkResult().empty());
}

TEST(PlayerStatus, TheGameStartIsToldUntilTheLauncherSaysMoreOrTimePasses) {
    const auto start = Clock::now();
    ScreenModel model = afterCheck({3, {"total count : 0"}});
    model.startingGame(start);
    EXPECT_TRUE(model.gameStarting(start + seconds(1)));
    EXPECT_EQ(model.playerStatus(start + seconds(1)), "Starting the game\u2026");
    EXPECT_FALSE(model.playerStatusIsError());
    // The launcher says nothing when the client started, and stays: no wait without end.
    EXPECT_FALSE(model.gameStarting(start + ScreenModel::kGameStartShown));
    EXPECT_EQ(model.playerStatus(start + ScreenModel::kGameStartShown), "The game was started.");

    model.startingGame(start);
    model.addLog("game start failed : /games/q/Bin/x64/QuarnMain.exe (Permission denied)");
    EXPECT_FALSE(model.gameStarting(start + seconds(1)));
    EXPECT_EQ(model.playerStatus(start + seconds(1)), "The game could not be started.");
    EXPECT_TRUE(model.playerStatusIsError());

    model.clearGameStartProblem();
    model.startingGame(start);
    model.setStatus(kReadyUpdate);  // any word of the launcher ends it
    EXPECT_FALSE(model.gameStarting(start + seconds(1)));
    EXPECT_EQ(model.playerStatus(start + seconds(1)), "Checking for updates");
}

TEST(PlayerStatus, ThePlanReadsAsStepsAndTheirStatedSize) {
    ScreenModel model;
    EXPECT_EQ(model.planText(), "");
    model.setStatus(kReadyUpdate);
    model.setPlan(2, true, 24 << 20);
    EXPECT_EQ(model.planText(), "2 steps, 24.0 MiB");
    model.setPlan(1, false, 0);  // a release without a statement
    EXPECT_EQ(model.planText(), "1 step");
    model.setPlan(0, true, 0);  // nothing to do
    EXPECT_EQ(model.planText(), "");
    model.setPlan(3, true, 5 << 20);
    model.setStatus(kUpdateComplete);
    EXPECT_EQ(model.planText(), "3 steps, 5.0 MiB");  // what the update was
    model.setStatus(kFileCheckStart);
    EXPECT_EQ(model.planText(), "");
    model.setStatus(kReadyUpdate);  // another try: its own plan comes
    EXPECT_EQ(model.planText(), "");
}

}  // namespace
}  // namespace console_ui
