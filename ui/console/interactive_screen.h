// The interactive screen: the thread inside run() (or inside a question asked before
// run) owns the terminal, reads the keys and redraws from UiState; no other thread
// writes to the terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/key_decoder.h"
#include "ui/console/launcher_controls.h"
#include "ui/console/terminal.h"
#include "ui/console/ui_state.h"

namespace console_ui {

class InteractiveScreen {
public:
    InteractiveScreen(UiState& state, int inFd, int outFd,
                      const std::atomic<const UICallbacks*>& callbacks,
                      const LauncherControls& controls);

    // Until the user quits ('q': 0, Ctrl-C or a signal: 128 + signal, input closed: 0).
    // Call with a SignalWatch (resize included) in place.
    int run();
    // Message 0: asks whether to end the other launcher; kAnswerYes for yes. From any
    // thread: when no screen runs yet, this call shows one until it is answered.
    int askEndOtherLauncher();

private:
    // Runs the terminal until `finished()` holds (checked under the state lock) or the
    // user quits; returns the exit code when the user quit, nothing when finished.
    // `ownSignals`: no SignalWatch is in place yet (a question before run()).
    std::optional<int> pump(const std::function<bool()>& finished, bool ownSignals);
    void draw(TerminalSession& session, const TerminalSize& size);
    // Returns an exit code when the key ends the screen.
    std::optional<int> handleKey(const Key& key);
    void offerAction(bool fileCheck);
    // p, d and r: the launcher's controls, when it offers them and the state allows.
    void pauseOrResume();
    void nextSpeedLimit();
    void tryAgain();
    void showNoticeLocked(std::string text);

    UiState& state_;
    const int inFd_;
    const int outFd_;
    const std::atomic<const UICallbacks*>& callbacks_;
    const LauncherControls& controls_;
    std::mutex questionMutex_;  // one question at a time

    // Guarded by the state lock.
    bool pumping_ = false;
    bool questionOpen_ = false;
    std::optional<int> answer_;
    std::chrono::steady_clock::time_point noticeUntil_{};
};

}  // namespace console_ui
