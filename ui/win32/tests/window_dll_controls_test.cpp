// The launcher's controls in UIWindow.dll: taken through the library's second export with a
// launcher table of the test's own, shown only while they can act, and called from the
// window's thread; the status telling a file check's result and the game being started.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contracts/launcher_ui_controls.h"
#include "ui/win32/tests/window_dll_fixture.h"

namespace window_dll_test {
namespace {

using namespace ui_contract;

QuarnGetControlsFunction connectExport() {
    HMODULE library = ::LoadLibraryW(L"UIWindow.dll");
    return library ? reinterpret_cast<QuarnGetControlsFunction>(reinterpret_cast<void*>(
                         ::GetProcAddress(library, "quarnConnectWindowControls")))
                   : nullptr;
}

// A launcher's side of the controls: records each call and the thread it came on, and
// tells the new state back at once, from the caller's thread, as the launcher does.
struct FakeLauncher {
    QuarnLauncherControls table{};
    const QuarnUiControls* ui = nullptr;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    QuarnControlState state{sizeof(QuarnControlState), QUARN_STATE_UPDATING, 0, 0};

    FakeLauncher() {
        table = {sizeof table, QUARN_CONTROLS_VERSION, this, &pause, &resume, &limit, &retry};
    }
    static FakeLauncher& of(void* context) { return *static_cast<FakeLauncher*>(context); }
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void tell(std::uint32_t flags) {
        state.flags = flags;
        ui->showState(ui->context, &state);
    }
    static void QUARN_CDECL pause(void* context) {
        of(context).record("pause");
        of(context).tell(QUARN_STATE_UPDATING | QUARN_STATE_PAUSED);
    }
    static void QUARN_CDECL resume(void* context) {
        of(context).record("resume");
        of(context).tell(QUARN_STATE_UPDATING);
    }
    static void QUARN_CDECL limit(void* context, std::uint64_t down, std::uint64_t up) {
        of(context).record("limit " + std::to_string(down) + " " + std::to_string(up));
        of(context).state.downloadLimit = down;
        of(context).tell(of(context).state.flags);
    }
    static std::int32_t QUARN_CDECL retry(void* context) {
        of(context).record("retry");
        of(context).tell(QUARN_STATE_UPDATING);
        return 1;
    }
};

void selectLimit(int index) {
    HWND combo = controlOf(mainWindow(), ids::kLimit);
    sendTo(combo, CB_SETCURSEL, static_cast<WPARAM>(index));
    sendTo(mainWindow(), WM_COMMAND, MAKEWPARAM(ids::kLimit, CBN_SELCHANGE),
           reinterpret_cast<LPARAM>(combo));
}

// As a player's typing ends: the text, then the focus leaving the field.
void typeLimit(const wchar_t* text) {
    HWND combo = controlOf(mainWindow(), ids::kLimit);
    sendTo(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    sendTo(mainWindow(), WM_COMMAND, MAKEWPARAM(ids::kLimit, CBN_KILLFOCUS),
           reinterpret_cast<LPARAM>(combo));
}

TEST_F(WindowDll, ControlsShowWhileTheyCanActAndCallTheLauncherFromTheWindowThread) {
    ASSERT_NE(connectExport(), nullptr) << "UIWindow.dll has no quarnConnectWindowControls";
    FakeLauncher launcher;
    create();
    launcher.ui = connectExport()(ui.get(), &launcher.table);
    ASSERT_NE(launcher.ui, nullptr);
    EXPECT_EQ(launcher.ui->version, QUARN_CONTROLS_VERSION);
    const std::thread::id windowThread = std::this_thread::get_id();
    const int result = runWith([&] {
        waitUntilReady();
        launcher.tell(QUARN_STATE_UPDATING);
        const QuarnPlanStep steps[] = {{1, 0, 20u << 20}, {2, 0, 4u << 20}};
        const QuarnPlan plan{sizeof(QuarnPlan), QUARN_PLAN_SIZES_STATED, 2, 0, steps, 24u << 20};
        launcher.ui->showPlan(launcher.ui->context, &plan);
        ui->setStatus(kDownloading);
        ui->setTotalProgress(0, 200);
        ASSERT_TRUE(waitFor([] {
            return shown(ids::kPause) &&
                   textOf(ids::kTotalText) == L"Whole update: 0 % of 2 steps, 24.0 MiB";
        })) << ::testing::PrintToString(textOf(ids::kTotalText));
        EXPECT_TRUE(shown(ids::kLimit));
        EXPECT_FALSE(shown(ids::kRetry));
        EXPECT_EQ(textOf(ids::kPause), L"Pause");

        click(mainWindow(), L"Pause");
        ASSERT_TRUE(waitFor([] { return textOf(ids::kPause) == L"Resume"; }));
        if (const char* shot = std::getenv("QUARN_WINDOW_SHOT_PAUSED")) {
            ui->setItemProgress(7 << 20, 20 << 20);
            ASSERT_TRUE(waitFor([] { return textOf(ids::kActivity).ends_with(L", paused"); }))
                << ::testing::PrintToString(textOf(ids::kActivity));
            std::this_thread::sleep_for(300ms);
            saveShot(mainWindow(), shot);
        }
        click(mainWindow(), L"Resume");
        ASSERT_TRUE(waitFor([] { return textOf(ids::kPause) == L"Pause"; }));

        // A listed limit, a typed one, and typing that reads as none: the field shows the
        // limit in force again and nothing is asked of the launcher.
        selectLimit(2);
        ASSERT_TRUE(waitFor([&] { return launcher.state.downloadLimit == 2u << 20; }));
        typeLimit(L"3.5 MiB/s");
        ASSERT_TRUE(waitFor([&] { return launcher.state.downloadLimit == (7u << 20) / 2; }));
        typeLimit(L"fast");
        EXPECT_TRUE(waitFor([] {
            return textOf(controlOf(mainWindow(), ids::kLimit)) == L"3.5 MiB/s";
        })) << ::testing::PrintToString(textOf(controlOf(mainWindow(), ids::kLimit)));
        selectLimit(0);
        ASSERT_TRUE(waitFor([&] { return launcher.state.downloadLimit == 0; }));

        // The update failed: another try is offered, pause is not.
        ui->setStatus(kUpdateError);
        launcher.tell(QUARN_STATE_CAN_RETRY);
        ASSERT_TRUE(waitFor([] { return shown(ids::kRetry) && !shown(ids::kPause); }));
        EXPECT_TRUE(shown(ids::kLimit));
        click(mainWindow(), L"Try again");
        ASSERT_TRUE(waitFor([] { return !shown(ids::kRetry) && shown(ids::kPause); }));
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(launcher.recorded(),
              (std::vector<std::string>{"pause", "resume", "limit 2097152 0", "limit 3670016 0",
                                        "limit 0 0", "retry"}));
    for (const std::thread::id thread : launcher.threads) EXPECT_EQ(thread, windowThread);
    EXPECT_NE(logFile().find("note: Downloads paused."), std::string::npos);
    EXPECT_NE(logFile().find("note: The update: 2 steps, 24.0 MiB in all."), std::string::npos);
}

TEST_F(WindowDll, WithoutTheLaunchersControlsTheWindowIsAsBefore) {
    ASSERT_NE(connectExport(), nullptr);
    // A launcher table of version 0 is declined; one never offered shows nothing either.
    FakeLauncher old;
    old.table.version = 0;
    create();
    EXPECT_EQ(connectExport()(ui.get(), &old.table), nullptr);
    const int result = runWith([this] {
        waitUntilReady();
        ui->setStatus(kDownloading);
        ui->setTotalProgress(0, 200);
        ui->setStatus(kUpdateError);
        ASSERT_TRUE(waitFor([] { return shown(ids::kBanner); }));
        for (int id : {ids::kPause, ids::kRetry, ids::kLimit, ids::kLimitLabel})
            EXPECT_FALSE(shown(id)) << id;
        EXPECT_EQ(textOf(ids::kTotalText), L"Whole update: 0 %");
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(old.recorded().empty());
}

TEST_F(WindowDll, StatusTellsTheCheckResultAndTheGameBeingStarted) {
    std::atomic<int> starts{0};
    callbacks.onStartGame = [&] { ++starts; };
    create();
    const int result = runWith([&] {
        waitUntilReady();
        ui->setStatus(kFileCheckStart);
        for (int i = 1; i <= 1234; i += 411) ui->setItemProgress(i, 1234);
        ui->setItemProgress(1234, 1234);
        ui->writeLog("total count : 0");
        ui->setStatus(kUpdateComplete);
        ui->setActionsEnabled(1);
        ASSERT_TRUE(waitFor([] {
            return textOf(ids::kStatus) == L"All 1,234 files are fine. Ready to play.";
        })) << ::testing::PrintToString(textOf(ids::kStatus));

        ui->setStatus(kFileCheckStart);
        ui->setItemProgress(5, 10);
        for (const char* line :
             {"File not found : data/a.pak", "File crc error : data/b.pak",
              "File crc error : data/c.pak", "file update : data/a.pak", "updafe fail : data/b.pak",
              "updafe fail : data/c.pak", "total count : 3"})
            ui->writeLog(line);
        ui->setStatus(kUpdateComplete);
        ui->setItemProgress(1, 1);  // as the launcher ends a check
        ui->setTotalProgress(1, 1);
        ASSERT_TRUE(waitFor([] {
            return textOf(ids::kStatus) == L"1 file repaired, 2 could not be repaired.";
        })) << ::testing::PrintToString(textOf(ids::kStatus));
        EXPECT_TRUE(shown(ids::kBanner));
        EXPECT_EQ(textOf(ids::kBanner),
                  L"Details names the files and why; Check files tries them again.");
        if (const char* shot = std::getenv("QUARN_WINDOW_SHOT_CHECKED")) {
            std::this_thread::sleep_for(300ms);
            saveShot(mainWindow(), shot);
        }

        ASSERT_TRUE(waitFor([] { return enabled(button(mainWindow(), L"Play")); }));
        click(mainWindow(), L"Play");
        ASSERT_TRUE(waitFor([] { return textOf(ids::kStatus) == L"Starting the game\u2026"; }))
            << ::testing::PrintToString(textOf(ids::kStatus));
        EXPECT_FALSE(enabled(button(mainWindow(), L"Play")));
        click(mainWindow(), L"Play");  // turned off: one start, not one a click
        // The launcher tells of a client that did not start.
        ui->writeLogW(std::wstring(kGameStartFailed) + L"C:\\q\\QuarnMain.exe (Access is denied.)");
        ASSERT_TRUE(
            waitFor([] { return textOf(ids::kStatus) == L"The game could not be started."; }));
        EXPECT_TRUE(enabled(button(mainWindow(), L"Play")));
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(starts.load(), 1);
}

}  // namespace
}  // namespace window_dll_test
