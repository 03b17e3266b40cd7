// run() without a terminal: lines instead of a screen, and the actions a user would
// press chosen in advance by the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/ui_settings.h"
#include "ui/console/ui_state.h"

namespace console_ui {

// Exit codes of run() (the README lists them).
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;

class BatchRun {
public:
    BatchRun(UiState& state, const UiSettings& settings,
             const std::atomic<const UICallbacks*>& callbacks);

    // Call with a SignalWatch in place. Waits for the update's end, then runs the chosen file check
    // and game start. Returns 0 when everything completed, 1 after an error (the game client
    // could not be started included), 2 when the update was refused, 128 + signal after SIGINT,
    // SIGTERM or SIGHUP.
    int run();

private:
    int runActions();
    [[nodiscard]] bool runFileCheck();
    std::uint64_t lastEvent();  // the mark of the latest change
    // Waits until `reached(marks)` holds; returns a signal number when one arrived first.
    std::optional<int> waitFor(const std::function<bool(const EventMarks&)>& reached);
    const boost::function<void()>* action(bool fileCheck, const char* what);
    int finish(int code, const std::string& what);
    // ": " and the launcher's last failure line, empty when it logged none.
    std::string failureReason();

    UiState& state_;
    const UiSettings& settings_;
    const std::atomic<const UICallbacks*>& callbacks_;
    int signal_ = 0;
    bool repairFailed_ = false;  // the last file check could not repair every file
};

}  // namespace console_ui
