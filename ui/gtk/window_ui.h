// The window UI object: the contract's operations on top of the console UI's state
// (UiState: the same sentences, figures and log file), shown in a GTK window.
//
// Threads: construct, run() and destroy it on the thread that initialised GTK (the
// launcher's main thread). Every other operation may come from any thread, also before
// run() and while or after it ends: it changes the shared state under UiState's lock and
// asks the main loop for a refresh; no GTK call is ever made off the main-loop thread.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contracts/launcher_ui_controls.h"
#include "contracts/launcher_ui_interface.h"
#include "ui/console/launcher_controls.h"
#include "ui/console/ui_settings.h"
#include "ui/console/ui_state.h"
#include "ui/gtk/launcher_window.h"
#include "ui/gtk/main_loop_queue.h"

namespace window_ui {

class WindowUi final : public launcherUIInterface {
public:
    // At most this many refreshes a second, however fast the launcher reports (the torrent
    // engine reports 20 times a second): smooth enough for bars and figures a player
    // reads, and each one costs a relayout and a redraw of the changed widgets.
    static constexpr int kRefreshesPerSecond = 10;

    // GTK must be initialised on this thread.
    WindowUi(console_ui::UiSettings settings, const std::string& title);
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
    // One question asked from a thread other than the main loop's.
    struct PendingAnswer {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool yes = false;
    };

    bool onLoopThread() const { return std::this_thread::get_id() == loopThread_; }
    bool askOtherLauncher();
    bool askFromOtherThread();
    void refresh();
    WindowView takeView();
    void quit();
    void act(bool startGame);
    // The controls' buttons, on the main-loop thread.
    void pauseOrResume();
    void tryAgain();
    void setSpeedLimit(std::int64_t bytesPerSecond);
    static gboolean tick(gpointer self);
    struct SignalContext {
        WindowUi* ui;
        int signal;
    };
    static gboolean onSignal(gpointer context);

    const console_ui::UiSettings settings_;
    const std::thread::id loopThread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> ending_{false};  // the window was closed or run() returned
    std::atomic<const UICallbacks*> callbacks_{nullptr};
    console_ui::UiState state_;
    console_ui::LauncherControls controls_;
    QuarnUiControls table_{};
    std::unique_ptr<LauncherWindow> window_;
    MainLoopQueue queue_;
    GMainLoop* loop_ = nullptr;  // the loop of run() or of a question asked on this thread
    guint tickSource_ = 0;
    int exitCode_ = 0;  // 128 + n when signal n ended run(); main-loop thread only
    std::mutex waitersMutex_;
    std::condition_variable waitersWoken_;
};

}  // namespace window_ui
