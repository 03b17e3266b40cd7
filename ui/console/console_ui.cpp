#include "ui/console/console_ui.h"

#include <algorithm>
#include <cstdint>

#include "ui/console/about.h"
#include "ui/console/ansi_text.h"
#include "ui/console/controls_face.h"
#include "ui/console/terminal.h"
#include "ui/console/terminal_kind.h"
#include "ui/console/text.h"

namespace console_ui {

namespace {

// Lines instead of the screen: asked for, no terminal, or a terminal that cannot show it.
bool linesWanted(const UiSettings& settings, int inFd, int outFd, std::string& why) {
    if (settings.mode == ModeChoice::Batch || !isTerminal(inFd) || !isTerminal(outFd)) return true;
    why = plainLinesReason(settings, settings.terminfoDirectories, kTermNamesTerminal);
    return !why.empty();
}

}  // namespace

ConsoleUi::ConsoleUi(UiSettings settings, int inFd, int outFd)
    : settings_(std::move(settings)),
      outFd_(outFd),
      batch_(linesWanted(settings_, inFd, outFd, plainReason_)),
      state_(batch_ ? outFd : -1, settings_.logFile, settings_.verbose),
      screen_(state_, inFd, outFd, callbacks_, controls_) {
    auto held = state_.lock();
    state_.model().setColour(!settings_.noColor);
}

const QuarnUiControls* ConsoleUi::connectControls(const QuarnLauncherControls* launcher) {
    if (!controls_.connect(launcher)) return nullptr;
    fillUiControls<ConsoleUi, true>(table_, this);
    state_.offerControls({true, controls_.canPause(), controls_.canLimit(), controls_.canRetry()});
    return &table_;
}

void ConsoleUi::showPlan(const QuarnPlan& plan) {
    std::vector<std::int64_t> sizes;
    for (std::uint32_t i = 0; plan.steps && i < plan.stepCount; ++i)
        sizes.push_back(static_cast<std::int64_t>(plan.steps[i].statedBytes));
    state_.setPlan(sizes, (plan.flags & QUARN_PLAN_SIZES_STATED) != 0,
                   static_cast<std::int64_t>(plan.totalBytes));
}

void ConsoleUi::showActivity(const QuarnActivity& activity) {
    LauncherActivity shown;
    switch (activity.kind) {
        case QUARN_ACTIVITY_WRITING:
            shown.kind = LauncherActivity::Kind::Writing;
            break;
        case QUARN_ACTIVITY_REPAIRING:
            shown.kind = LauncherActivity::Kind::Repairing;
            break;
        default:
            return;  // a later version's kind
    }
    // Figures past what a signed count holds are no sizes of this world.
    const auto count = [](std::uint64_t value) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX));
    };
    shown.filesDone = count(activity.filesDone);
    shown.filesTotal = count(activity.filesTotal);
    shown.bytesDone = count(activity.bytesDone);
    shown.bytesTotal = count(activity.bytesTotal);
    state_.setActivity(shown);
}

void ConsoleUi::showControlState(const QuarnControlState& state) {
    takeControlState(state_, state);
}

void ConsoleUi::initialize(int, char**, const UICallbacks* callbacks) {
    callbacks_.store(callbacks);
    // To the log file (shown in batch only when log lines are).
    state_.event("log", aboutText());
    if (!settings_.problems.empty())
        state_.note("Console UI settings: " + settings_.problems + ".");
    if (!plainReason_.empty())
        state_.event("note", "plain lines instead of the screen: " + plainReason_);
}

int ConsoleUi::run() {
    // Signals end run() rather than the process from the moment the update may start.
    SignalWatch signals(state_.wake(), !batch_);
    ready_.store(true);
    if (batch_) return BatchRun(state_, settings_, callbacks_).run();
    return screen_.run();
}

void ConsoleUi::writeLogW(const std::wstring& line) {
    state_.addLog(toUtf8(line));
}

void ConsoleUi::writeLog(const std::string& line) {
    state_.addLog(utf8FromLauncherLine(line));
}

int ConsoleUi::checkState(int code) {
    const auto [answer, setting, what] = checkAnswer(settings_, code);
    if (answer != 0) {
        state_.event("note", std::string("the ") + what + " is refused by " + setting + "=" +
                                 std::to_string(answer));
    }
    return answer;
}

int ConsoleUi::showMessage(int message) {
    if (message == ui_contract::kMessageUpdateRefused) {
        state_.updateRefused();
        return 0;
    }
    if (message != ui_contract::kMessageOtherUpdaterRunning) return 0;
    if (!batch_) return screen_.askEndOtherLauncher();
    state_.event(
        "message",
        settings_.endOtherLauncher
            ? "Another launcher is already running; it is ended (QUARN_UI_END_OTHER_LAUNCHER=yes)."
            : "Another launcher is already running; it is kept and this one ends "
              "(QUARN_UI_END_OTHER_LAUNCHER=yes would end it).");
    return settings_.endOtherLauncher ? ui_contract::kAnswerYes : 0;
}

void ConsoleUi::setItemProgress(std::int64_t done, std::int64_t total) {
    state_.setItemProgress({done, total});
}

void ConsoleUi::setTotalProgress(std::int64_t done, std::int64_t total) {
    state_.setTotalProgress({done, total});
}

void ConsoleUi::setProgressText(const std::wstring& text) {
    state_.setCaption(text);
}

void ConsoleUi::setDownloadRate(int bytesPerSecond) {
    state_.setRate(bytesPerSecond);
}

void ConsoleUi::setStatus(const std::wstring& status) {
    state_.setStatus(status);
}

void ConsoleUi::setActionsEnabled(int enabled) {
    state_.setActionsEnabled(enabled != 0);
}

}  // namespace console_ui
