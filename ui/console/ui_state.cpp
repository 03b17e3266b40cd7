#include "ui/console/ui_state.h"

#include "contracts/launcher_ui_interface.h"
#include "ui/console/progress_text.h"
#include "ui/console/text.h"

namespace console_ui {

UiState::UiState(int batchFd, std::string logPath, bool batchLogLines)
    : logFile_(std::move(logPath)), batchFd_(batchFd), batchLogLines_(batchLogLines) {
    lastProgressLine_ = progressLineLocked();  // nothing to report before the first progress
}

void UiState::changedLocked() {
    bump();
    changed_.notify_all();
    wake_.raise();
}

// Writes one event to the log file and, in batch mode, as one line to the output; a
// log file that cannot be written is reported once.
void UiState::recordLocked(std::string_view batchTag, const std::string& text) {
    const std::string line = std::string(batchTag) + ": " + text;
    const std::string problem = logFile_.append(batchTag == "log" ? std::string_view(text) : line);
    if (!problem.empty()) {
        model_.addNote(problem);
        // Standard output that cannot be written has no one left to tell.
        if (batchFd_ >= 0) (void)writeAllTo(batchFd_, "note: " + problem + "\n");
    }
    // Log lines are for the log file; without one they are shown, so none is lost.
    const bool shown = batchTag != "log" || batchLogLines_ || logFile_.failed();
    if (batchFd_ >= 0 && shown) (void)writeAllTo(batchFd_, line + "\n");
}

void UiState::setStatus(std::wstring_view word) {
    auto held = lock();
    const StatusDescription& description = model_.setStatus(word, Clock::now());
    if (description.kind == StatusKind::FileCheckStart) marks_.fileCheckStart = marks_.last + 1;
    if (endsPhase(description.kind)) {
        marks_.phaseEnd = marks_.last + 1;
        marks_.phaseEndKind = description.kind;
    }
    recordLocked("status", description.text);
    changedLocked();
}

void UiState::addLog(std::string_view utf8) {
    // The file check's line for a repair download that failed; the check itself still
    // ends as complete.
    constexpr std::string_view kRepairFailed = "updafe fail : ";
    static const std::string kGameStartFailed = toUtf8(ui_contract::kGameStartFailed);
    auto held = lock();
    if (utf8.substr(0, kRepairFailed.size()) == kRepairFailed)
        marks_.repairFailed = marks_.last + 1;
    if (utf8.substr(0, kGameStartFailed.size()) == kGameStartFailed)
        marks_.gameStartFailed = marks_.last + 1;
    std::string line = printable(utf8);
    recordLocked("log", line);
    model_.addLog(std::move(line));
    changedLocked();
}

void UiState::note(std::string_view text) {
    auto held = lock();
    noteLocked(std::string(text));
    changedLocked();
}

void UiState::noteLocked(const std::string& text) {
    recordLocked("note", text);
    model_.addNote(printable(text));
}

void UiState::offerControls(ControlsView offered) {
    auto held = lock();
    offered.offered = true;
    model_.setControls(offered);
    changedLocked();
}

void UiState::setControlState(bool paused, bool retryNow, bool updating, std::int64_t downloadLimit,
                              std::int64_t uploadLimit) {
    auto held = lock();
    ControlsView view = model_.controls();
    if (!view.offered) return;
    const bool first = !controlsHeard_;
    controlsHeard_ = true;
    if (paused != view.paused) noteLocked(paused ? "Downloads paused." : "Downloads resumed.");
    if (downloadLimit != view.downloadLimit || (first && downloadLimit > 0)) {
        noteLocked(downloadLimit > 0 ? "Speed limit: " + humanRate(downloadLimit) + "."
                                     : std::string("Speed limit: none."));
    }
    view.paused = paused;
    view.retryNow = retryNow;
    view.updating = updating;
    view.downloadLimit = downloadLimit;
    view.uploadLimit = uploadLimit;
    model_.setControls(view);
    changedLocked();
}

void UiState::setPlan(const std::vector<std::int64_t>& stepSizes, bool sizesStated,
                      std::int64_t totalBytes) {
    auto held = lock();
    model_.setPlan(stepSizes.size(), sizesStated, totalBytes);
    if (stepSizes.empty()) return;
    const std::size_t count = stepSizes.size();
    std::string text = "The update: " + std::to_string(count) + (count == 1 ? " step" : " steps");
    if (sizesStated) text += ", " + humanBytes(totalBytes) + " in all";
    noteLocked(text + ".");
    model_.setPlanSizes(stepSizes, sizesStated);
    changedLocked();
}

void UiState::setActivity(const LauncherActivity& activity) {
    auto held = lock();
    model_.setActivity(activity);
    changedLocked();
}

void UiState::setItemProgress(Progress progress) {
    auto held = lock();
    model_.setItemProgress(progress, Clock::now());
    changedLocked();
}

void UiState::setTotalProgress(Progress progress) {
    auto held = lock();
    model_.setTotalProgress(progress);
    changedLocked();
}

void UiState::setCaption(std::wstring_view caption) {
    auto held = lock();
    model_.setCaption(printable(toUtf8(caption)));
    changedLocked();
}

void UiState::setRate(int bytesPerSecond) {
    auto held = lock();
    model_.setRate(bytesPerSecond);
    changedLocked();
}

void UiState::setActionsEnabled(bool enabled) {
    auto held = lock();
    model_.setActionsEnabled(enabled);
    if (enabled) marks_.actionsEnabled = marks_.last + 1;
    changedLocked();
}

void UiState::updateRefused() {
    auto held = lock();
    const std::string text = "The update was refused; the game data was not updated.";
    model_.setStatusText(text, true);
    marks_.updateRefused = true;
    recordLocked("message", text);
    changedLocked();
}

std::string UiState::progressLineLocked() const {
    const Progress item = model_.itemProgress();
    const Progress total = model_.totalProgress();
    std::string line = "progress: item " + std::to_string(percentOf(item)) + "% (" +
                       std::to_string(item.done) + " / " + std::to_string(item.total) +
                       "), total " + std::to_string(percentOf(total)) + "% (" +
                       std::to_string(total.done) + " / " + std::to_string(total.total) + ")";
    if (!model_.caption().empty()) line += ", " + model_.caption();
    const std::string activity = model_.progressActivity(Clock::now());
    if (!activity.empty() && activity != model_.caption()) line += ", " + activity;
    if (const std::string update = model_.updateLine(Clock::now()); !update.empty())
        line += "; " + update;
    return line;
}

void UiState::writeProgressLine() {
    auto held = lock();
    if (batchFd_ < 0) return;
    const std::string line = progressLineLocked();
    if (line == lastProgressLine_) return;
    lastProgressLine_ = line;
    (void)writeAllTo(batchFd_, line + "\n");  // as above: nobody left to tell
}

void UiState::event(std::string_view tag, std::string_view text) {
    auto held = lock();
    recordLocked(tag, std::string(text));
}

}  // namespace console_ui
