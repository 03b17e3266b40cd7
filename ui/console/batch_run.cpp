#include "ui/console/batch_run.h"

#include <chrono>
#include <string>

#include "ui/console/terminal.h"

namespace console_ui {
namespace {

constexpr auto kSignalPoll = std::chrono::milliseconds(100);

}  // namespace

BatchRun::BatchRun(UiState& state, const UiSettings& settings,
                   const std::atomic<const UICallbacks*>& callbacks)
    : state_(state), settings_(settings), callbacks_(callbacks) {}

int BatchRun::run() {
    const auto interrupted = [&](std::optional<int> signal) {
        if (!signal) return false;
        signal_ = *signal;
        return true;
    };
    if (interrupted(
            waitFor([](const EventMarks& m) { return m.phaseEnd != 0 || m.updateRefused; }))) {
        return finish(128 + signal_, "interrupted");
    }
    bool refused = false;
    bool failed = false;
    {
        auto held = state_.lock();
        refused = state_.marks().updateRefused;
        failed = state_.marks().phaseEndKind == StatusKind::Error;
    }
    if (refused) return finish(kExitRefused, "the update was refused");
    if (failed) return finish(kExitFailed, "the update failed" + failureReason());
    return runActions();
}

int BatchRun::runActions() {
    if (settings_.fileCheckAfterUpdate) {
        const auto* check = action(true, "the file check");
        if (!check) return finish(kExitFailed, "the file check could not start");
        if (!runFileCheck()) {
            return signal_ ? finish(128 + signal_, "interrupted")
                           : finish(kExitFailed, "the file check failed" + failureReason());
        }
        if (repairFailed_) return finish(kExitFailed, "some files could not be repaired");
    }
    if (settings_.startGameAfterUpdate) {
        const auto* start = action(false, "the game start");
        if (!start) return finish(kExitFailed, "the game could not be started");
        const std::uint64_t before = lastEvent();
        state_.event("action", "starting the game");
        (*start)();
        // The launcher logs a start that failed before the action returns.
        std::optional<std::string> problem;
        {
            auto held = state_.lock();
            if (state_.marks().gameStartFailed > before)
                problem = state_.model().gameStartProblem().value_or("");
        }
        if (problem) return finish(kExitFailed, "the game could not be started: " + *problem);
    }
    return finish(kExitComplete, "complete");
}

std::uint64_t BatchRun::lastEvent() {
    auto held = state_.lock();
    return state_.marks().last;
}

bool BatchRun::runFileCheck() {
    const std::uint64_t before = lastEvent();
    state_.event("action", "checking the installed files");
    (*action(true, "the file check"))();
    // The check's own end: its start, then its end status, then the actions back on.
    const auto signal = waitFor([before](const EventMarks& m) {
        return m.fileCheckStart > before && m.phaseEnd > m.fileCheckStart &&
               m.actionsEnabled > m.phaseEnd;
    });
    if (signal) {
        signal_ = *signal;
        return false;
    }
    auto held = state_.lock();
    repairFailed_ = state_.marks().repairFailed > before;
    return state_.marks().phaseEndKind == StatusKind::Complete;
}

const boost::function<void()>* BatchRun::action(bool fileCheck, const char* what) {
    const UICallbacks* callbacks = callbacks_.load();
    const boost::function<void()>* chosen = nullptr;
    bool enabled = false;
    {
        auto held = state_.lock();
        enabled = state_.model().actionsEnabled();
    }
    if (callbacks) chosen = fileCheck ? &callbacks->onFileCheck : &callbacks->onStartGame;
    if (enabled && chosen && *chosen) return chosen;
    state_.event("note",
                 std::string(what) + " is not available: the launcher has not enabled its actions");
    return nullptr;
}

std::optional<int> BatchRun::waitFor(const std::function<bool(const EventMarks&)>& reached) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(settings_.progressIntervalMs);
    auto nextProgress = Clock::now() + interval;
    for (;;) {
        {
            auto held = state_.lock();
            const auto wakeAt = std::min(nextProgress, Clock::now() + kSignalPoll);
            state_.changed().wait_until(held, wakeAt, [&] { return reached(state_.marks()); });
            if (reached(state_.marks())) return std::nullopt;
        }
        // Signals are only recorded by their handler; they are polled here.
        if (const int signal = SignalWatch::endingSignal()) return signal;
        if (Clock::now() >= nextProgress) {
            state_.writeProgressLine();
            nextProgress = Clock::now() + interval;
        }
    }
}

std::string BatchRun::failureReason() {
    auto held = state_.lock();
    const std::string& reason = state_.model().failureReason();
    return reason.empty() ? std::string() : ": " + reason;
}

int BatchRun::finish(int code, const std::string& what) {
    state_.writeProgressLine();
    state_.event("result", what + " (exit code " + std::to_string(code) + ")");
    return code;
}

}  // namespace console_ui
