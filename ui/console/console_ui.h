// The console UI object: the contract's operations on top of UiState, shown either on
// an interactive terminal screen or as lines (batch mode).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "contracts/launcher_ui_controls.h"
#include "contracts/launcher_ui_interface.h"
#include "ui/console/batch_run.h"
#include "ui/console/interactive_screen.h"
#include "ui/console/launcher_controls.h"
#include "ui/console/ui_settings.h"
#include "ui/console/ui_state.h"

namespace console_ui {

class ConsoleUi final : public launcherUIInterface {
public:
    // `inFd`/`outFd` are the terminal (standard input and output for the real library).
    // Batch mode when the settings ask for it or either is not a terminal.
    ConsoleUi(UiSettings settings, int inFd, int outFd);

    bool batchMode() const { return batch_; }

    // The launcher's controls (the library's getControls export): keeps the launcher's
    // table and returns ours, or null when the two share no version.
    const QuarnUiControls* connectControls(const QuarnLauncherControls* launcher);
    // What the launcher tells through them (from its threads).
    void showPlan(const QuarnPlan& plan);
    void showActivity(const QuarnActivity& activity);
    void showControlState(const QuarnControlState& state);

    // Ready once run() has begun: the update starts when the screen is up, and not
    // before a question asked at start-up has been answered.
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

private:
    const UiSettings settings_;
    const int outFd_;
    std::string plainReason_;  // why a terminal gets lines, empty otherwise
    const bool batch_;
    std::atomic<bool> ready_{false};
    std::atomic<const UICallbacks*> callbacks_{nullptr};
    UiState state_;
    LauncherControls controls_;
    QuarnUiControls table_{};
    InteractiveScreen screen_;
};

}  // namespace console_ui
