// The window UI object: the contract's operations on top of the console's screen model
// (the same sentences and figures, the same log file), shown in a Win32 window.
//
// Threads: create, run() and destroy it on one thread (the launcher's main thread):
// the window belongs to it. Every other operation may come from any thread, also before
// run() and while or after it ends: it changes the shared state under its lock and posts
// a message to the window; no window function but PostMessageW is called off the
// window's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "contracts/launcher_ui_controls.h"
#include "contracts/launcher_ui_interface.h"
#include "ui/console/launcher_controls.h"
#include "ui/console/ui_settings.h"
#include "ui/win32/launcher_window.h"
#include "ui/win32/window_queue.h"
#include "ui/win32/window_state.h"

namespace window_ui {

class WindowUi final : public launcherUIInterface {
public:
    // At most this many refreshes a second, however fast the launcher reports (the
    // torrent engine reports 20 times a second), as the GTK window does.
    static constexpr int kRefreshesPerSecond = 10;

    // Nothing when no window can be made on this desktop.
    static std::unique_ptr<WindowUi> create(console_ui::UiSettings settings,
                                            const std::wstring& title);
    ~WindowUi() override;

    bool isReady() override { return ready_.load(); }
    void initialize(int argc, char** argv, const UICallbacks* callbacks) override;
    int run() override;
    void writeLogW(const std::wstring& line) override;
    void writeLog(const std::string& line) override;
    int checkState(int code) override;
    int showMessage(int message) override;
    void setItemProgress(std::int64_t done, std::int64_t total) override;
    void setTotalProgress(std::int64_t done, std::int64_t total) override;
    void setProgressText(const std::wstring& text) override;
    void setDownloadRate(int bytesPerSecond) override;
    void setStatus(const std::wstring& status) override;
    void setActionsEnabled(int enabled) override;

    // The launcher's controls (the library's quarnConnectWindowControls export, on the
    // launcher's main thread before initialize): keeps the launcher's table and answers
    // with this window's, or null when the versions do not meet.
    const QuarnUiControls* connectControls(const QuarnLauncherControls* launcher);
    // The launcher's calls of the controls, from any thread.
    void showPlan(const QuarnPlan& plan);
    void showControlState(const QuarnControlState& state);

private:
    // One question asked from a thread other than the window's.
    struct PendingAnswer {
        bool done = false;  // under waitersMutex_
        bool yes = false;
    };

    explicit WindowUi(console_ui::UiSettings settings);
    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }
    bool askOtherLauncher();
    bool askFromOtherThread();
    // Serves the window's messages until `done` holds.
    void pump(const std::atomic<bool>& done);
    void refresh();
    WindowView takeView();
    void quit();
    void wakeWaiters();
    void wakeLoop();
    void act(bool startGame);
    // The controls' buttons, on the window's thread.
    void pauseOrResume();
    void tryAgain();
    void setSpeedLimit(std::int64_t bytesPerSecond);
    bool onWindowMessage(UINT message, WPARAM wParam);

    const console_ui::UiSettings settings_;
    const std::thread::id windowThread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> ending_{false};  // the window was closed or run() returned
    std::atomic<bool> quitAsked_{false};
    std::atomic<const UICallbacks*> callbacks_{nullptr};
    WindowState state_;
    console_ui::LauncherControls controls_;
    QuarnUiControls table_{};
    WindowQueue queue_;
    std::unique_ptr<LauncherWindow> window_;
    std::mutex waitersMutex_;
    std::condition_variable waitersWoken_;
};

}  // namespace window_ui
