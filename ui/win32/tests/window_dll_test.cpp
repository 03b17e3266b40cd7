// UIWindow.dll loaded as UI.dll loads it, on a real desktop (Wine on Xvfb in the tests):
// calls from many threads while the window refreshes, the buttons, the question of
// message 0 from the window's thread and from others, and calls that arrive while and
// after run() ends.
//
// run() owns the main thread, as in the launcher; each test's script runs on a thread of
// its own and reads or clicks the window's controls only through messages, as another
// program (a screen reader, say) would.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contracts/launcher_ui_interface.h"
#include "tests/support/ui_call_storm.h"
#include "ui/win32/window_controls.h"

namespace {

using namespace ui_contract;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ids = window_ui::controls;

// --- the window, read from the script thread ------------------------------------------

HWND shownWindow(const wchar_t* windowClass) {
    HWND window = ::FindWindowW(windowClass, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}
HWND mainWindow() {
    return shownWindow(ids::kWindowClass);
}
HWND question() {
    return shownWindow(ids::kQuestionClass);
}

// Every message goes with a time limit: a window thread that hangs fails the test
// rather than the whole run.
LRESULT sendTo(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

std::wstring textOf(HWND window) {
    if (!window) return L"(no window)";
    std::wstring text(static_cast<std::size_t>(sendTo(window, WM_GETTEXTLENGTH)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        sendTo(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

HWND controlOf(HWND top, int id) {
    return top ? ::GetDlgItem(top, id) : nullptr;
}
std::wstring textOf(int id) {
    return textOf(controlOf(mainWindow(), id));
}

// A child of `top` by its class and text, as a screen reader finds it.
HWND findChild(HWND top, const wchar_t* windowClass, const std::wstring& text) {
    struct Search {
        const wchar_t* windowClass;
        const std::wstring& text;
        HWND found = nullptr;
    } search{windowClass, text};
    if (!top) return nullptr;
    struct Visit {
        static BOOL CALLBACK each(HWND child, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            if (::lstrcmpiW(name, s->windowClass) != 0 || textOf(child) != s->text) return TRUE;
            s->found = child;
            return FALSE;
        }
    };
    ::EnumChildWindows(top, &Visit::each, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
HWND button(HWND top, const wchar_t* label) {
    return findChild(top, L"Button", label);
}

bool enabled(HWND window) {
    return window && ::IsWindowEnabled(window);
}
bool shown(int id) {
    return ::IsWindowVisible(controlOf(mainWindow(), id)) != FALSE;
}
int barPosition(int id) {
    return static_cast<int>(sendTo(controlOf(mainWindow(), id), PBM_GETPOS));
}

// A click as the player makes it: nothing happens on a button that is turned off.
void click(HWND top, const wchar_t* label) {
    HWND target = button(top, label);
    if (enabled(target)) sendTo(target, BM_CLICK);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The window's client area as a 24-bit BMP file (the README's picture).
void saveShot(HWND window, const fs::path& path) {
    RECT area{};
    ::GetClientRect(window, &area);
    const int width = area.right, height = area.bottom;
    HDC source = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ::GdiFlush();
    const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    header.bfSize = header.bfOffBits + imageBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageBytes);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
}

// Wine gives a desktop the X display of the first program that shows a window on it, and
// keeps that while the program runs. The tests have a desktop of their own, so that no
// other Wine program of the run (one without a display, say) decides theirs, and the end
// of their Xvfb ends no one else's windows. Every thread that looks for windows uses it.
void useTestDesktop() {
    static HDESK desktop =
        ::CreateDesktopW((L"quarn-window-test-" + std::to_wstring(::GetCurrentProcessId())).c_str(),
                         nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(::SetThreadDesktop(desktop));
}

std::thread onTestDesktop(std::function<void()> script) {
    return std::thread([script = std::move(script)] {
        useTestDesktop();
        script();
    });
}

// --- the library ----------------------------------------------------------------------------

using Factory = launcherUIInterface* (*)();

Factory windowFactory() {
    static HMODULE library = ::LoadLibraryW(L"UIWindow.dll");
    return library ? reinterpret_cast<Factory>(
                         reinterpret_cast<void*>(::GetProcAddress(library, "quarnCreateWindowUi")))
                   : nullptr;
}

class WindowDll : public ::testing::Test {
protected:
    void SetUp() override {
        useTestDesktop();
        ASSERT_NE(windowFactory(), nullptr) << "UIWindow.dll or its export is missing";
        // An installation under a name no code page but UTF-8 holds: the UI's log file
        // lands in its launcher/ folder.
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        installation_ = fs::path(temp) / (L"quarn window \u00fc \uac8c\uc784 " +
                                          std::to_wstring(::GetCurrentProcessId()));
        fs::create_directories(installation_ / L"launcher");
        ::GetCurrentDirectoryW(MAX_PATH, previous_);
        ASSERT_TRUE(::SetCurrentDirectoryW(installation_.c_str()));
    }
    void TearDown() override {
        if (script_.joinable()) script_.join();
        ui.reset();
        ::SetCurrentDirectoryW(previous_);
        std::error_code ignored;
        fs::remove_all(installation_, ignored);
    }

    fs::path installation() const { return installation_; }
    void create() {
        ui.reset(windowFactory()());
        ASSERT_NE(ui, nullptr) << "no window (no display?)";
        ui->initialize(0, nullptr, &callbacks);
    }
    // Runs the script on its own thread and the UI's loop here until the script ends it.
    int runWith(std::function<void()> script) {
        script_ = onTestDesktop(std::move(script));
        return ui->run();
    }
    void waitUntilReady() {
        while (!ui->isReady()) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(waitFor([] { return mainWindow() != nullptr; }));
    }
    static void quit() { click(mainWindow(), L"Quit"); }
    std::string logFile() const {
        std::ifstream in(installation_ / L"launcher" / L"ui.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    UICallbacks callbacks;
    std::unique_ptr<launcherUIInterface> ui;

private:
    std::thread script_;
    fs::path installation_;
    wchar_t previous_[MAX_PATH] = {};
};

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
        ui->setStatus(kUpdateComplete);
        EXPECT_TRUE(waitFor([] { return !shown(ids::kBanner); }));
        quit();
    });
    EXPECT_EQ(result, 0);
}

TEST_F(WindowDll, MessageZeroFromAnotherThreadIsAModalQuestionWithNoAsDefault) {
    create();
    std::promise<int> first;
    const int result = runWith([&] {
        waitUntilReady();
        auto asked = std::async(std::launch::async,
                                [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitFor([] { return enabled(button(question(), L"No")); }));
        HWND no = button(question(), L"No");
        EXPECT_EQ(::GetWindowLongW(no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        EXPECT_EQ(::GetWindow(question(), GW_OWNER), mainWindow());
        EXPECT_FALSE(enabled(mainWindow())) << "the question is not modal";
        click(question(), L"No");
        first.set_value(asked.get());
        EXPECT_TRUE(waitFor([] { return enabled(mainWindow()) && !question(); }));
        // Asked again and left open when the window is closed: the answer is No.
        auto left = std::async(std::launch::async,
                               [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitFor([] { return question() != nullptr; }));
        ::PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(left.get(), 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(first.get_future().get(), 0);
}

// The launcher asks at start-up on its main thread, before run(): every way of answering.
TEST_F(WindowDll, MessageZeroBeforeRunReturnsTheAnswerGiven) {
    struct Answer {
        const char* name;
        std::function<void(HWND)> give;
        int expected;
    };
    const auto key = [](WPARAM key) {
        return [key](HWND asked) {
            HWND focus = button(asked, L"No");
            ::PostMessageW(focus, WM_KEYDOWN, key, 0);
            ::PostMessageW(focus, WM_KEYUP, key, 0);
        };
    };
    const Answer answers[] = {
        {"Yes", [](HWND asked) { click(asked, L"Yes"); }, kAnswerYes},
        {"No", [](HWND asked) { click(asked, L"No"); }, 0},
        {"Enter", key(VK_RETURN), 0},
        {"Esc", key(VK_ESCAPE), 0},
        {"closed", [](HWND asked) { ::PostMessageW(asked, WM_CLOSE, 0, 0); }, 0},
    };
    create();
    for (const Answer& answer : answers) {
        std::thread script = onTestDesktop([&] {
            ASSERT_TRUE(waitFor([] { return enabled(button(question(), L"Yes")); }));
            answer.give(question());
            // An answer that did nothing would leave the question open for good: it is
            // then answered Yes, which no case but "Yes" expects.
            if (!waitFor([] { return question() == nullptr; }, 10s)) click(question(), L"Yes");
        });
        EXPECT_EQ(ui->showMessage(kMessageOtherUpdaterRunning), answer.expected) << answer.name;
        script.join();
    }
    const int result = runWith([this] {
        waitUntilReady();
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
            ui->setItemProgress((2 << 20) / 4 * i, 3 << 20);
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
