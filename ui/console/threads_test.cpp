// The UI object on a pseudo-terminal, in-process: calls from several threads while the
// screen redraws, keys, the question of message 0, signals, and the terminal put back.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/support/deadline.h"
#include "tests/support/sandbox.h"
#include "tests/support/ui_call_storm.h"
#include "ui/console/console_ui.h"
#include "ui/console/text.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kColumns = 80;

class PtyUi : public ::testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = kColumns;
        size.ws_row = 24;
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        // Taken before the UI touches the terminal, as the reference for expectTerminalRestored().
        ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
        // Reads all the time, since a full terminal buffer would block the UI in its writes.
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(got));
            }
        });
        logPath_ = sandbox_ / "ui.log";
        settings.logFile = logPath_.string();
        settings.term = "xterm-256color";
        settings.terminfoDirectories = {};  // no entry: taken to understand ANSI sequences
    }
    void TearDown() override {
        // The UI goes first because it still uses slave_. Closing the slave then ends the reader's
        // read(), so the join returns, and only after that is the master closed.
        ui.reset();
        ::close(slave_);  // the reader sees the end of the terminal
        reader_.join();
        ::close(master_);
    }

    void create() {
        ui = std::make_unique<ConsoleUi>(settings, slave_, slave_);
        ASSERT_FALSE(ui->batchMode());
        ui->initialize(0, nullptr, &callbacks);
    }
    void startRun() {
        result = std::async(std::launch::async, [this] { return ui->run(); });
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
    }
    int exitCode() {
        if (result.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "run() did not return";
            std::abort();
        }
        return result.get();
    }

    void press(const char* keys) { ASSERT_GT(::write(master_, keys, std::strlen(keys)), 0); }

    // Waits until the terminal has received `text` after byte `from`; returns where it ends.
    std::size_t waitForOutput(const std::string& text, std::size_t from = 0) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            {
                // Held for the search only, so the reader can append during the sleep.
                std::lock_guard lock(mutex_);
                const auto at = output_.find(text, from);
                if (at != std::string::npos) return at + text.size();
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "never shown: " << text;
        // A later wait that starts from npos finds nothing either and fails in its turn.
        return std::string::npos;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    void expectTerminalRestored() {
        termios after{};
        ASSERT_EQ(::tcgetattr(slave_, &after), 0);
        // Cursor shown again, then the alternate screen left.
        waitForOutput("\x1b[?25h\x1b[?1049l");
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
    }

    UiSettings settings;
    UICallbacks callbacks;
    std::unique_ptr<ConsoleUi> ui;
    std::future<int> result;

private:
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    Sandbox sandbox_{"console_ui_pty"};
    fs::path logPath_;
};

TEST_F(PtyUi, CallsFromManyThreadsWhileTheScreenRedraws) {
    create();
    startRun();
    callFromManyThreads(*ui);
    ui->setItemProgress(1, 1);
    ui->setTotalProgress(1, 1);
    ui->setActionsEnabled(1);
    ui->setStatus(kUpdateComplete);
    waitForOutput("Total [");
    waitForOutput("100%\x1b[0m\x1b[24;1H");  // the last frame: both bars full
    press("q");
    EXPECT_EQ(exitCode(), 0);
    expectTerminalRestored();

    // Every row of every frame is whole: positioned, styled, exactly one screen wide (in
    // columns: "…" takes one column and three bytes).
    const std::string all = output();
    const std::regex row("\x1b\\[(\\d+);1H(?:\x1b\\[[0-9;]*m)?([^\x1b]*)\x1b\\[0m");
    int rows = 0;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), row); it != std::sregex_iterator();
         ++it) {
        ++rows;
        ASSERT_EQ(displayWidth((*it)[2].str()), kColumns) << "row " << (*it)[1] << ": " << (*it)[2];
    }
    EXPECT_GT(rows, 24);
    waitForOutput("Quarn launcher: The game is up to date. Ready to play.");
}

TEST_F(PtyUi, KeysActOnlyWhileActionsAreEnabled) {
    std::atomic<int> checks{0};
    std::atomic<int> starts{0};
    callbacks.onFileCheck = [&] { ++checks; };
    callbacks.onStartGame = [&] { ++starts; };
    create();
    startRun();
    waitForOutput("q: quit");
    press("cs\x1b[C");  // disabled; the arrow's final 'C' is no command either
    // The refusal on screen shows that the keys were handled while actions were still disabled;
    // the counts at the end confirm that they started nothing.
    std::size_t at = waitForOutput("q: quit   Not now: an update or a file check is running.");
    ui->setActionsEnabled(1);
    // Each wait starts where the last one ended, otherwise text from an older frame would satisfy
    // it at once.
    at = waitForOutput("c: check files", at);
    press("c");
    at = waitForOutput("Checking the installed files.", at);
    press("c");  // the check has not reported yet: no second one
    at = waitForOutput("Not now: an update or a file check is running.", at);
    // Enabling the actions again is how the UI learns that the check is over; only then does a key
    // act again.
    ui->setActionsEnabled(1);
    at = waitForOutput("c: check files", at);
    press("s");
    waitForOutput("Starting the game.", at);
    press("q");
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(starts.load(), 1);
}

TEST_F(PtyUi, MessageZeroIsAnsweredByAKey) {
    create();
    // Before run(), on the caller's thread: the question has a screen of its own.
    auto first = std::async(std::launch::async,
                            [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
    std::size_t at = waitForOutput("End it and go on?");
    // The question must stay open after this key; the answer checked below has to come from the
    // 'y'.
    press("x");  // not an answer
    press("y");
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first.get(), kAnswerYes);

    // While run() owns the screen, from another thread.
    startRun();
    auto second = std::async(std::launch::async,
                             [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
    // Searching from `at` skips the first question, which is still in the collected output.
    at = waitForOutput("End it and go on?", at);
    press("n");
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second.get(), 0);
    press("q");
    EXPECT_EQ(exitCode(), 0);
    expectTerminalRestored();
}

TEST_F(PtyUi, SignalOrInterruptKeyEndsRunAndRestoresTheTerminal) {
    create();
    startRun();
    // SIGTERM would by default end the whole test process, so it is sent only once the screen
    // shows that run() is at work.
    waitForOutput("q: quit");
    ::kill(::getpid(), SIGTERM);
    // 128 plus the signal number, as shells report it: 143 for SIGTERM, 130 for SIGINT below.
    EXPECT_EQ(exitCode(), 128 + SIGTERM);
    expectTerminalRestored();

    // The same object must be able to run again after a signal ended it.
    startRun();
    std::size_t at = waitForOutput("Quarn launcher: ");
    waitForOutput("q: quit", at);
    // The byte Ctrl-C sends; it must end run() with the same code as a real SIGINT.
    press("\x03");
    EXPECT_EQ(exitCode(), 128 + SIGINT);
    expectTerminalRestored();
}

}  // namespace
}  // namespace console_ui
