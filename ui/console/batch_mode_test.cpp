// The UI object in batch mode, in-process: the exact lines and exit codes of run() for
// scripted sequences of launcher calls, and the file check and game start it chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "tests/support/deadline.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"
#include "ui/console/about.h"
#include "ui/console/console_ui.h"
#include "ui/console/terminal.h"
#include "ui/console/tests/test_os.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A UI object whose output goes into a pipe that a thread drains.
class BatchUi : public ::testing::Test {
protected:
    void SetUp() override {
        settings.mode = ModeChoice::Batch;
        settings.progressIntervalMs = 60000;  // only the closing progress line
        settings.logFile = (dir_ / "ui.log").string();
    }

    void start() {
        int fds[2];
        ASSERT_TRUE(test::openPipe(fds));
        readFd_ = fds[0];
        writeFd_ = fds[1];
        reader_ = std::async(std::launch::async, [fd = readFd_] {
            std::string all;
            char buffer[4096];
            for (long got; (got = test::readPipe(fd, buffer, sizeof buffer)) > 0;)
                all.append(buffer, static_cast<std::size_t>(got));
            test::closePipe(fd);
            return all;
        });
        ui_ = std::make_unique<ConsoleUi>(settings, writeFd_, writeFd_);
        ASSERT_TRUE(ui_->batchMode());
        ui_->initialize(0, nullptr, &callbacks);
        result_ = std::async(std::launch::async, [this] { return ui_->run(); });
        awaitOrEnd([&] { return ui_->isReady(); }, 30s, "the UI never became ready");
    }

    // Waits for run() (bounded, so that a hang fails instead of blocking the suite).
    int exitCode() {
        if (result_.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "run() did not return";
            std::abort();
        }
        return result_.get();
    }

    std::vector<std::string> output() {
        for (auto& thread : threads) thread.join();
        threads.clear();
        ui_.reset();
        test::closePipe(writeFd_);
        return linesOf(reader_.get());
    }

    std::string logFile() {
        std::ifstream in(settings.logFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    UiSettings settings;
    UICallbacks callbacks;
    std::vector<std::thread> threads;
    std::unique_ptr<ConsoleUi> ui_;

private:
    Sandbox sandbox_{"console_ui_batch"};
    const fs::path dir_ = sandbox_.root();
    int readFd_ = -1;
    int writeFd_ = -1;
    std::future<std::string> reader_;
    std::future<int> result_;
};

void playUpdate(launcherUIInterface& ui, const std::wstring& end) {
    ui.setActionsEnabled(0);
    ui.setStatus(kReadyUpdate);
    ui.writeLogW(L"step list read");
    ui.setStatus(kDownloading);
    ui.setTotalProgress(50, 100);
    ui.setItemProgress(3, 4);
    ui.setProgressText(L"1 / 1");
    ui.setDownloadRate(2048);
    ui.setStatus(kArrangement);
    if (end != kUpdateComplete) {
        if (end != kUpdateError) ui.writeLog("archive hash differs from the check value : A,B");
        ui.setStatus(end);
        return;
    }
    ui.writeLog("bad \x1b[2J name");
    ui.setStatus(kExtracting);
    ui.setItemProgress(1, 1);
    ui.setTotalProgress(1, 1);
    ui.setActionsEnabled(1);
    ui.setStatus(kUpdateComplete);
}

void playFileCheck(launcherUIInterface& ui, bool listDownloaded, bool repairFails) {
    ui.setItemProgress(0, 1);
    ui.setTotalProgress(0, 1);
    ui.setActionsEnabled(0);
    ui.setStatus(kFileCheckStart);
    if (listDownloaded) {
        ui.setProgressText(L"1 / 1");
        if (repairFails) {
            ui.writeLogW(L"File crc error : data/a.dat");
            ui.writeLogW(L"updafe fail : data/a.dat");
        }
        ui.writeLogW(repairFails ? L"total count : 1" : L"total count : 0");
        ui.setStatus(kUpdateComplete);
    } else {
        ui.writeLog("download failed : http://127.0.0.1:1/FileInfo.dat : connection refused");
        ui.writeLogW(L"file list could not be downloaded");
        ui.setStatus(kUpdateError);
    }
    ui.setItemProgress(1, 1);
    ui.setTotalProgress(1, 1);
    ui.setActionsEnabled(1);
}

// Log lines only with settings.verbose.
const std::vector<std::string> kRoadToVerifying = {
    "status: Checking for updates",
    "status: Downloading the update",
    "status: Checking the downloaded update",
};

TEST_F(BatchUi, ExitCodeAndLinesFollowTheEndOfTheUpdate) {
    const struct {
        const char* name;
        std::wstring end;
        std::vector<std::string> tail;
        int exitCode;
    } cases[] = {
        {"complete",
         kUpdateComplete,
         {"status: Installing the update", "status: The game is up to date. Ready to play.",
          "progress: item 100% (1 / 1), total 100% (1 / 1), 1 / 1",
          "result: complete (exit code 0)"},
         0},
        // The last line that gave a cause is the reason on the result line.
        {"coded error",
         std::wstring(kUpdateError) + kCodeHashMismatch,
         {"status: The update failed: the update archive failed its check (error code 4).",
          "progress: item 75% (3 / 4), total 50% (50 / 100), 1 / 1",
          "result: the update failed: archive hash differs from the check value : A,B (exit "
          "code 1)"},
         1},
        {"plain error without a cause",
         kUpdateError,
         {"status: The update failed.", "progress: item 75% (3 / 4), total 50% (50 / 100), 1 / 1",
          "result: the update failed (exit code 1)"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        playUpdate(*ui_, c.end);
        EXPECT_EQ(exitCode(), c.exitCode);
        auto expected = kRoadToVerifying;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(output(), expected);
    }
}

TEST_F(BatchUi, LogLinesAreWrittenOnlyWhenVerbose) {
    settings.verbose = true;
    start();
    playUpdate(*ui_, kUpdateComplete);
    EXPECT_EQ(exitCode(), 0);
    const auto lines = output();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log: step list read"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log: bad ?[2J name"), 1);
}

TEST_F(BatchUi, RefusedUpdateEndsRunWithItsOwnCode) {
    settings.checkBeforeUpdate = 3;
    start();
    ui_->setStatus(kReadyUpdate);
    EXPECT_EQ(ui_->checkState(kCheckBeforeUpdate), 3);
    EXPECT_EQ(ui_->showMessage(kMessageUpdateRefused), 0);
    EXPECT_EQ(exitCode(), kExitRefused);
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "status: Checking for updates",
                            "note: the update is refused by QUARN_UI_CHECK_UPDATE=3",
                            "message: The update was refused; the game data was not updated.",
                            "result: the update was refused (exit code 2)"}));
}

TEST_F(BatchUi, ChosenFileCheckRunsToItsOwnEndThenTheGameStarts) {
    settings.fileCheckAfterUpdate = true;
    settings.startGameAfterUpdate = true;
    settings.verbose = true;
    int gameStarts = 0;
    callbacks.onFileCheck = [&] {
        threads.emplace_back(playFileCheck, std::ref(*ui_), true, false);
    };
    callbacks.onStartGame = [&] { ++gameStarts; };
    start();
    playUpdate(*ui_, kUpdateComplete);
    EXPECT_EQ(exitCode(), 0);
    const auto lines = output();
    const std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "action: checking the installed files",
                        "status: Checking the installed files", "log: total count : 0",
                        "status: File check finished. Ready to play.", "action: starting the game",
                        "progress: item 100% (1 / 1), total 100% (1 / 1), 1 / 1",
                        "result: complete (exit code 0)"}));
    EXPECT_EQ(gameStarts, 1);
}

TEST_F(BatchUi, FailedCheckOrRepairEndsWithOneAndStartsNoGame) {
    struct Case {
        bool listDownloaded;
        bool repairFails;
        const char* status;  // the check's last status line, when it says more than the result
        const char* result;
    } const cases[] = {
        {false, false, "status: The file check failed.",
         "result: the file check failed: file list could not be downloaded (exit code 1)"},
        // The check completes, but one repair download failed.
        {true, true, nullptr, "result: some files could not be repaired (exit code 1)"},
    };
    settings.fileCheckAfterUpdate = true;
    settings.startGameAfterUpdate = true;
    for (const auto& c : cases) {
        bool started = false;
        callbacks.onFileCheck = [&] {
            threads.emplace_back(playFileCheck, std::ref(*ui_), c.listDownloaded, c.repairFails);
        };
        callbacks.onStartGame = [&] { started = true; };
        start();
        playUpdate(*ui_, kUpdateComplete);
        EXPECT_EQ(exitCode(), 1) << c.result;
        const auto lines = output();
        if (c.status) {
            EXPECT_EQ(lines[lines.size() - 3], c.status);
        }
        EXPECT_EQ(lines.back(), c.result);
        EXPECT_FALSE(started) << c.result;
    }
}

// The launcher's log line for a client it could not start is the only word the UI gets.
TEST_F(BatchUi, GameThatCannotStartEndsWithOne) {
    settings.startGameAfterUpdate = true;
    callbacks.onStartGame = [&] {
        ui_->writeLogW(std::wstring(kGameStartFailed) +
                       L"/games/quarn/Bin/x64/QuarnMain.exe (Permission denied)");
    };
    start();
    playUpdate(*ui_, kUpdateComplete);
    EXPECT_EQ(exitCode(), 1);
    const auto lines = output();
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "action: starting the game",
                        "progress: item 100% (1 / 1), total 100% (1 / 1), 1 / 1",
                        "result: the game could not be started: /games/quarn/Bin/x64/QuarnMain.exe "
                        "(Permission denied) (exit code 1)"}));
}

TEST_F(BatchUi, ActionsAreNotRunAfterAFailedUpdateOrWhileDisabled) {
    settings.fileCheckAfterUpdate = true;
    bool checked = false;
    callbacks.onFileCheck = [&] { checked = true; };
    start();
    playUpdate(*ui_, kUpdateError);
    EXPECT_EQ(exitCode(), 1);
    output();
    EXPECT_FALSE(checked);

    // Complete, but the actions were never enabled: the check is not offered.
    start();
    ui_->setStatus(kUpdateComplete);
    EXPECT_EQ(exitCode(), 1);
    const auto lines = output();
    EXPECT_EQ(lines[1],
              "note: the file check is not available: the launcher has not enabled its actions");
    EXPECT_FALSE(checked);
}

TEST_F(BatchUi, MessageZeroAndStartCheckAnswerFromTheSettings) {
    start();
    EXPECT_EQ(ui_->showMessage(kMessageOtherUpdaterRunning), 0);  // declined by default
    EXPECT_EQ(ui_->checkState(kCheckBeforeStartup), 0);
    EXPECT_EQ(ui_->showMessage(42), 0);
    ui_->setStatus(kUpdateError);
    exitCode();
    EXPECT_EQ(output()[0],
              "message: Another launcher is already running; it is kept and this one ends "
              "(QUARN_UI_END_OTHER_LAUNCHER=yes would end it).");

    settings.endOtherLauncher = true;
    settings.checkBeforeStartup = -1;
    start();
    EXPECT_EQ(ui_->showMessage(kMessageOtherUpdaterRunning), kAnswerYes);
    EXPECT_EQ(ui_->checkState(kCheckBeforeStartup), -1);
    ui_->setStatus(kUpdateError);
    exitCode();
    EXPECT_EQ(output()[0],
              "message: Another launcher is already running; it is ended "
              "(QUARN_UI_END_OTHER_LAUNCHER=yes).");
}

TEST_F(BatchUi, LogLinesAndStatusesGoToTheLogFile) {
    start();
    playUpdate(*ui_, kUpdateComplete);
    exitCode();
    output();
    const std::string log = logFile();
    // The first line says which UI wrote the log.
    EXPECT_EQ(log.substr(0, log.find('\n')).substr(20), aboutText());
    for (const char* expected :
         {" step list read\n", " bad ?[2J name\n", " status: Downloading the update\n",
          " result: complete (exit code 0)\n"}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// The log file cannot be written: it is said once, in the system's own words ("No such
// file or directory", "Path not found", "Access denied"), and log lines are shown instead.
void expectLogFileReportedOnce(std::vector<std::string> lines, const std::string& path) {
    ASSERT_FALSE(lines.empty());
    const std::string note = lines.front();
    lines.erase(lines.begin());
    EXPECT_TRUE(note.starts_with("note: The log file " + path + " cannot be written (")) << note;
    EXPECT_TRUE(note.ends_with("); log lines are shown here only.")) << note;
    EXPECT_EQ(lines, (std::vector<std::string>{"log: " + aboutText(), "log: one", "log: two",
                                               "status: The update failed.",
                                               "result: the update failed (exit code 1)"}));
}

TEST_F(BatchUi, UnwritableLogFileIsReportedOnce) {
    settings.logFile = "/nonexistent-dir/launcher/ui.log";
    start();
    ui_->writeLog("one");
    ui_->writeLog("two");
    ui_->setStatus(kUpdateError);
    exitCode();
    expectLogFileReportedOnce(output(), settings.logFile);
}

TEST_F(BatchUi, FolderWhereTheLogFileBelongsIsReportedOnce) {
    fs::create_directories(pathFromNarrow(settings.logFile));
    start();
    ui_->writeLog("one");
    ui_->writeLog("two");
    ui_->setStatus(kUpdateError);
    exitCode();
    expectLogFileReportedOnce(output(), settings.logFile);
    EXPECT_TRUE(fs::is_directory(pathFromNarrow(settings.logFile)));
}

TEST_F(BatchUi, ProgressLinesComeAtAModestRate) {
    settings.progressIntervalMs = 50;
    start();
    const auto until = std::chrono::steady_clock::now() + 400ms;
    int calls = 0;
    while (std::chrono::steady_clock::now() < until) {
        ui_->setTotalProgress(++calls, 1'000'000);
        std::this_thread::sleep_for(100us);
    }
    ui_->setStatus(kUpdateError);
    exitCode();
    int progressLines = 0;
    for (const auto& line : output()) progressLines += line.starts_with("progress: ") ? 1 : 0;
    EXPECT_GE(progressLines, 3);
    EXPECT_LE(progressLines, 12);  // about one every 50 ms, out of thousands of calls
    EXPECT_GT(calls, 200);
}

TEST_F(BatchUi, TerminationSignalEndsRun) {
    start();
    test::sendTermination();
    EXPECT_EQ(exitCode(), 128 + kSignalTerminate);
    EXPECT_EQ(output().back(), "result: interrupted (exit code 143)");
    EXPECT_TRUE(test::terminationAtDefault());  // the handler is gone with run()
}

}  // namespace
}  // namespace console_ui
