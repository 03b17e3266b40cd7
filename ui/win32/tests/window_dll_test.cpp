// UIWindow.dll loaded as UI.dll loads it, on a real desktop (Wine on Xvfb in the tests):
// calls from many threads while the window refreshes, what it shows, its buttons and
// keys, its log, and calls that arrive while and after run() ends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ui_call_storm.h"
#include "ui/win32/tests/window_dll_fixture.h"

// After windows.h.
#include <commctrl.h>

namespace window_dll_test {
namespace {

using namespace ui_contract;

TEST_F(WindowDll, CallsFromManyThreadsWhileTheWindowRefreshes) {
    create();
    const int result = runWith([this] {
        waitUntilReady();
        EXPECT_EQ(textOf(mainWindow()), L"" QUARN_GAME_NAME_W);
        callFromManyThreads(*ui);
        ui->writeLogW(L"last line: \uac8c\uc784 \u0e40\u0e01\u0e21 \u00dcber \xd83c\xdfae");
        ui->setItemProgress(1, 1);
        ui->setTotalProgress(1, 1);
        ui->setActionsEnabled(1);
        ui->setStatus(kUpdateComplete);
        EXPECT_TRUE(waitFor([] {
            return textOf(ids::kStatus) == L"The game is up to date. Ready to play." &&
                   enabled(button(mainWindow(), L"Play"));
        })) << "status: "
            << ::testing::PrintToString(textOf(ids::kStatus));
        EXPECT_TRUE(enabled(button(mainWindow(), L"Check files")));
        EXPECT_EQ(barPosition(ids::kItemBar), ids::kBarRange);
        EXPECT_EQ(barPosition(ids::kTotalBar), ids::kBarRange);
        EXPECT_EQ(textOf(ids::kItemText), L"This step: 100 %");
        EXPECT_EQ(textOf(ids::kTotalText), L"Whole update: 100 %");
        EXPECT_FALSE(shown(ids::kBanner));
        // "Details" shows the full log: every line came whole and in order, none lost to
        // the burst, the newest last.
        EXPECT_FALSE(shown(ids::kLog));
        click(mainWindow(), L"Details");
        EXPECT_TRUE(shown(ids::kLog));
        std::wistringstream log(textOf(ids::kLog));
        std::vector<int> next(4, 0), count(4, 0);
        std::wstring line, last;
        while (std::getline(log, line)) {
            if (line.ends_with(L"\r")) line.pop_back();
            int worker = 0, number = 0;
            if (std::swscanf(line.c_str(), L"worker %d line %d", &worker, &number) == 2) {
                ASSERT_TRUE(worker >= 0 && worker < 4) << ::testing::PrintToString(line);
                EXPECT_EQ(number, next[worker]) << ::testing::PrintToString(line);
                next[worker] = number + 1;
                ++count[worker];
            }
            if (!line.empty()) last = line;
        }
        EXPECT_EQ(count, std::vector<int>(4, 400));
        EXPECT_EQ(last, L"last line: \uac8c\uc784 \u0e40\u0e01\u0e21 \u00dcber \xd83c\xdfae");
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(logFile().find("last line: \xea\xb2\x8c\xec\x9e\x84 \xe0\xb9\x80\xe0\xb8\x81"
                             "\xe0\xb8\xa1 \xc3\x9c"
                             "ber \xf0\x9f\x8e\xae\n"),
              std::string::npos);
}

TEST_F(WindowDll, ButtonsActOnlyWhileActionsAreEnabled) {
    std::atomic<int> checks{0};
    std::atomic<int> starts{0};
    callbacks.onFileCheck = [&] { ++checks; };
    callbacks.onStartGame = [&] { ++starts; };
    create();
    const int result = runWith([&] {
        waitUntilReady();
        EXPECT_FALSE(enabled(button(mainWindow(), L"Play")));
        click(mainWindow(), L"Play");
        click(mainWindow(), L"Check files");
        ui->setActionsEnabled(1);
        ASSERT_TRUE(waitFor([] { return enabled(button(mainWindow(), L"Check files")); }));
        click(mainWindow(), L"Check files");
        ui->setActionsEnabled(0);
        ASSERT_TRUE(waitFor([] { return !enabled(button(mainWindow(), L"Play")); }));
        ui->setActionsEnabled(1);
        ASSERT_TRUE(waitFor([] { return enabled(button(mainWindow(), L"Play")); }));
        click(mainWindow(), L"Play");
        // Turned off by the launcher an instant before the click lands, before the window
        // shows it: the click still does nothing.
        ui->setActionsEnabled(0);
        sendTo(button(mainWindow(), L"Play"), BM_CLICK);
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(starts.load(), 1);
    EXPECT_NE(logFile().find("action: the player starts the game"), std::string::npos);
}

// The keyboard as a player without a mouse uses it: Enter plays once the launcher allows
// it, Tab moves the focus from control to control.
TEST_F(WindowDll, EnterPlaysWhenAllowedAndTabMovesTheFocus) {
    std::atomic<int> starts{0};
    callbacks.onStartGame = [&] { ++starts; };
    create();
    const int result = runWith([&] {
        waitUntilReady();
        const auto press = [](WPARAM key) {
            ::PostMessageW(mainWindow(), WM_KEYDOWN, key, 0);
            ::PostMessageW(mainWindow(), WM_KEYUP, key, 0);
        };
        const auto focus = [] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            ::GetGUIThreadInfo(::GetWindowThreadProcessId(mainWindow(), nullptr), &info);
            return info.hwndFocus;
        };
        press(VK_RETURN);  // not allowed yet
        // Posted after the key, handled after it: once the log shows, the key was seen.
        ::PostMessageW(button(mainWindow(), L"Details"), BM_CLICK, 0, 0);
        ASSERT_TRUE(waitFor([] { return shown(ids::kLog); }));
        EXPECT_EQ(starts.load(), 0);
        ui->setActionsEnabled(1);
        ASSERT_TRUE(waitFor([] { return enabled(button(mainWindow(), L"Play")); }));
        press(VK_RETURN);
        EXPECT_TRUE(waitFor([&] { return starts.load() == 1; }));
        HWND before = focus();
        press(VK_TAB);
        EXPECT_TRUE(waitFor([&] { return focus() != before && ::IsChild(mainWindow(), focus()); }));
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(starts.load(), 1);
}

TEST_F(WindowDll, FailureShowsItsReasonInABannerInsteadOfTheActivity) {
    create();
    const int result = runWith([this] {
        waitUntilReady();
        ui->setStatus(kDownloading);
        ui->setTotalProgress(20, 200);
        ui->setItemProgress(1 << 20, 3 << 20);
        ASSERT_TRUE(waitFor([] { return textOf(ids::kActivity).starts_with(L"Step 1 of 2: "); }))
            << ::testing::PrintToString(textOf(ids::kActivity));
        EXPECT_TRUE(shown(ids::kActivity));
        EXPECT_EQ(barPosition(ids::kItemBar), 333);
        EXPECT_EQ(barPosition(ids::kTotalBar), 100);
        EXPECT_EQ(textOf(ids::kTotalText), L"Whole update: 10 %");
        // The cause a server's junk makes: 100 kB of escapes and broken UTF-8.
        std::string junk;
        while (junk.size() < 100000) junk += "x\x1b[2J\xff\r\n";
        ui->writeLog("download failed : " + junk);
        ui->setStatus(std::wstring(kUpdateError) + kCodeHashMismatch);
        ASSERT_TRUE(waitFor([] { return shown(ids::kBanner); }));
        EXPECT_FALSE(shown(ids::kActivity));
        EXPECT_EQ(textOf(ids::kStatus),
                  L"The update failed: the update archive failed its check (error code 4).");
        // Its start, printable, in the banner; the whole of it in the log.
        const std::wstring banner = textOf(ids::kBanner);
        EXPECT_TRUE(banner.starts_with(L"Reason: download failed : x?[2J???x?[2J"))
            << ::testing::PrintToString(banner.substr(0, 60));
        EXPECT_TRUE(banner.ends_with(L"...")) << banner.size();
        EXPECT_LE(banner.size(), 600u);
        EXPECT_GT(textOf(ids::kLog).size(), 100000u);
        if (const char* shot = std::getenv("QUARN_WINDOW_SHOT_FAILURE")) {
            std::this_thread::sleep_for(300ms);
            saveShot(mainWindow(), shot);
        }
        // A failure with no cause in its own run sends the player to the log pane.
        ui->setStatus(kReadyUpdate);
        ui->setStatus(kUpdateError);
        EXPECT_TRUE(waitFor([] {
            return textOf(ids::kBanner) == L"Reason: not reported; open Details for the full log";
        })) << ::testing::PrintToString(textOf(ids::kBanner));
        ui->setStatus(kUpdateComplete);
        EXPECT_TRUE(waitFor([] { return !shown(ids::kBanner); }));
        quit();
    });
    EXPECT_EQ(result, 0);
}

TEST_F(WindowDll, CallsWhileAndAfterRunEndsAreHarmless) {
    create();
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                ui->writeLog("worker " + std::to_string(t) + " line " + std::to_string(i));
                ui->setItemProgress(i, 1000);
                ui->setStatus(kDownloading);
                std::this_thread::sleep_for(100us);
            }
        });
    }
    const int result = runWith([this] {
        waitUntilReady();
        std::this_thread::sleep_for(200ms);
        ::PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(::FindWindowW(ids::kWindowClass, nullptr), nullptr);
    // The launcher shuts down: its threads still report, and a question gets No at once.
    EXPECT_EQ(ui->showMessage(kMessageOtherUpdaterRunning), 0);
    std::this_thread::sleep_for(100ms);
    stop.store(true);
    for (auto& worker : workers) worker.join();
}

// The bars' updates the window's thread makes, counted by a hook on that thread.
std::atomic<int> barUpdates{0};
HWND countedBar = nullptr;

LRESULT CALLBACK countBarUpdates(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->hwnd == countedBar && sent->message == PBM_SETPOS) ++barUpdates;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(WindowDll, RefreshesAtMostTenTimesASecondHoweverFastTheLauncherReports) {
    create();
    const int result = runWith([this] {
        waitUntilReady();
        countedBar = controlOf(mainWindow(), ids::kItemBar);
        const DWORD windowThread = ::GetWindowThreadProcessId(mainWindow(), nullptr);
        HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &countBarUpdates, nullptr, windowThread);
        ASSERT_NE(hook, nullptr);
        const auto start = std::chrono::steady_clock::now();
        // A new position as fast as the launcher's threads can call, for two seconds
        // (sleeps shorter than a millisecond end at once in this run-time).
        std::int64_t done = 0;
        while (std::chrono::steady_clock::now() - start < 2s) {
            for (int i = 0; i < 50; ++i) ui->setItemProgress(++done % 999999, 1000000);
            std::this_thread::sleep_for(1ms);
        }
        ui->setItemProgress(1, 1);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(waitFor([] { return barPosition(ids::kItemBar) == ids::kBarRange; }));
        ::UnhookWindowsHookEx(hook);
        // At most one refresh a tenth of a second (and the last one above); at least a few,
        // or the bar would not move while the launcher reports.
        const int most = static_cast<int>(elapsed.count() / 100) + 2;
        EXPECT_LE(barUpdates.load(), most) << "in " << elapsed.count() << " ms";
        EXPECT_GE(barUpdates.load(), 3) << "in " << elapsed.count() << " ms";
        quit();
    });
    EXPECT_EQ(result, 0);
}

// A folder where the log file belongs: the player is told once, in the window, and the
// launcher's lines are all still there.
TEST_F(WindowDll, LogFileThatCannotBeWrittenIsReportedOnceInTheWindow) {
    fs::create_directories(installation() / L"launcher" / L"ui.log");
    create();
    const int result = runWith([this] {
        waitUntilReady();
        for (int i = 0; i < 3; ++i) ui->writeLog("line " + std::to_string(i));
        ui->setStatus(kReadyUpdate);
        click(mainWindow(), L"Details");
        ASSERT_TRUE(
            waitFor([] { return textOf(ids::kLog).find(L"line 2") != std::wstring::npos; }));
        const std::wstring log = textOf(ids::kLog);
        const std::wstring problem = L"The log file launcher/ui.log cannot be written (";
        const auto first = log.find(problem);
        ASSERT_NE(first, std::wstring::npos) << ::testing::PrintToString(log);
        EXPECT_EQ(log.find(L"cannot be written", first + problem.size()), std::wstring::npos);
        EXPECT_NE(log.find(L"line 0\r\nline 1\r\nline 2\r\n"), std::wstring::npos);
        quit();
    });
    EXPECT_EQ(result, 0);
}

// The log shows the last 2000 lines, more than an edit control holds unless told to, and
// a selection the player is making stays on its text while lines come and go.
TEST_F(WindowDll, LogKeepsItsLastLinesAndTheSelectionBeingMade) {
    create();
    const int result = runWith([this] {
        waitUntilReady();
        const auto line = [](int i) { return "log line number " + std::to_string(i); };
        for (int i = 0; i < 2100; ++i) ui->writeLog(line(i));
        click(mainWindow(), L"Details");
        HWND log = controlOf(mainWindow(), ids::kLog);
        ASSERT_TRUE(waitFor([&] { return textOf(log).ends_with(L"number 2099\r\n"); }));
        EXPECT_TRUE(textOf(log).starts_with(L"log line number 100\r\n"))
            << ::testing::PrintToString(textOf(log).substr(0, 40));
        EXPECT_EQ(sendTo(log, EM_GETLINECOUNT), 2001);  // and the empty one after the last
        const std::wstring before = textOf(log);
        const auto start = before.find(L"number 2050");
        sendTo(log, EM_SETSEL, start, start + 11);
        for (int i = 2100; i < 2110; ++i) ui->writeLog(line(i));
        ASSERT_TRUE(waitFor([&] { return textOf(log).ends_with(L"number 2109\r\n"); }));
        DWORD from = 0, to = 0;
        sendTo(log, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(textOf(log).substr(from, to - from), L"number 2050");
        quit();
    });
    EXPECT_EQ(result, 0);
}

// A player reading further up keeps the place while lines come; at the end, the log
// follows them.
TEST_F(WindowDll, LogFollowsNewLinesOnlyWhenScrolledToItsEnd) {
    create();
    const int result = runWith([this] {
        waitUntilReady();
        int written = 0;
        const auto writeLines = [&](int count) {
            for (int i = 0; i < count; ++i) ui->writeLog("line " + std::to_string(written++));
            const std::wstring last = L"line " + std::to_wstring(written - 1) + L"\r\n";
            return waitFor([&] { return textOf(ids::kLog).ends_with(last); });
        };
        const auto atEnd = [] {
            SCROLLINFO scroll{};
            scroll.cbSize = sizeof scroll;
            scroll.fMask = SIF_ALL;
            ::GetScrollInfo(controlOf(mainWindow(), ids::kLog), SB_VERT, &scroll);
            return scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
        };
        const auto height = [] {
            RECT rect{};
            ::GetWindowRect(mainWindow(), &rect);
            return rect.bottom - rect.top;
        };
        const auto closedHeight = height();
        click(mainWindow(), L"Details");
        HWND log = controlOf(mainWindow(), ids::kLog);
        ASSERT_TRUE(writeLines(300));
        EXPECT_TRUE(atEnd());
        sendTo(log, WM_VSCROLL, SB_TOP);
        ASSERT_TRUE(writeLines(20));
        EXPECT_EQ(sendTo(log, EM_GETFIRSTVISIBLELINE), 0);
        sendTo(log, WM_VSCROLL, SB_BOTTOM);
        ASSERT_TRUE(writeLines(20));
        EXPECT_TRUE(atEnd());
        EXPECT_GT(sendTo(log, EM_GETFIRSTVISIBLELINE), 300);

        // Closed while read further up and opened again, Details shows the newest line;
        // closed, the window has its old height.
        sendTo(log, WM_VSCROLL, SB_TOP);
        click(mainWindow(), L"Details");
        EXPECT_EQ(height(), closedHeight);
        ASSERT_TRUE(writeLines(20));
        click(mainWindow(), L"Details");
        EXPECT_TRUE(waitFor(atEnd));
        quit();
    });
    EXPECT_EQ(result, 0);
}

// QUARN_WINDOW_SHOT=FILE.bmp: the window while a step downloads, for the README.
TEST_F(WindowDll, PictureOfADownload) {
    const char* shot = std::getenv("QUARN_WINDOW_SHOT");
    if (!shot || !*shot) GTEST_SKIP() << "QUARN_WINDOW_SHOT names no file";
    create();
    const int result = runWith([this, shot] {
        waitUntilReady();
        ui->writeLog("torrent added : update 2");
        ui->setStatus(kDownloading);
        ui->setTotalProgress(125, 200);
        ui->setDownloadRate(1887436);
        for (int i = 0; i <= 4; ++i) {
            ui->setItemProgress(std::int64_t{2 << 20} / 4 * i, 3 << 20);
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_TRUE(
            waitFor([] { return textOf(ids::kActivity).find(L"left") != std::wstring::npos; }));
        std::this_thread::sleep_for(300ms);
        saveShot(mainWindow(), shot);
        quit();
    });
    EXPECT_EQ(result, 0);
}

// Without a desktop (no X display for Wine) the library makes no window and says so with
// no object: UI.dll then goes on as the console. Its own ctest entry runs it so.
TEST(WindowDllHeadless, NoDesktopGivesNoObject) {
    if (std::getenv("DISPLAY")) GTEST_SKIP() << "a display is there";
    useTestDesktop();
    ASSERT_NE(windowFactory(), nullptr);
    EXPECT_EQ(windowFactory()(), nullptr);
}

}  // namespace
}  // namespace window_dll_test
