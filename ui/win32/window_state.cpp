#include "ui/win32/window_state.h"

#include "ui/console/text.h"

namespace window_ui {

using console_ui::Clock;

// The log file keeps the launcher's lines as they are and our events as "tag: text",
// as the console writes it; one that cannot be written is reported once, in the window.
void WindowState::recordLocked(std::string_view tag, const std::string& text) {
    const std::string problem =
        logFile_.append(tag == "log" ? text : std::string(tag) + ": " + text);
    if (!problem.empty()) {
        model_.addNote(problem);
    }
}

void WindowState::setStatus(std::wstring_view word) {
    auto held = lock();
    recordLocked("status", model_.setStatus(word, Clock::now()).text);
}

void WindowState::addLog(std::string_view utf8) {
    std::string line = console_ui::printable(utf8);
    auto held = lock();
    recordLocked("log", line);
    model_.addLog(std::move(line));
}

void WindowState::note(std::string_view text) {
    auto held = lock();
    noteLocked(std::string(text));
}

void WindowState::noteLocked(const std::string& text) {
    recordLocked("note", text);
    model_.addNote(console_ui::printable(text));
}

void WindowState::offerControls(console_ui::ControlsView offered) {
    auto held = lock();
    offered.offered = true;
    model_.setControls(offered);
}

// The same remarks as the console makes of them.
void WindowState::setControlState(bool paused, bool retryNow, bool updating,
                                  std::int64_t downloadLimit, std::int64_t uploadLimit) {
    auto held = lock();
    console_ui::ControlsView view = model_.controls();
    if (!view.offered) return;
    const bool first = !controlsHeard_;
    controlsHeard_ = true;
    if (paused != view.paused) noteLocked(paused ? "Downloads paused." : "Downloads resumed.");
    if (downloadLimit != view.downloadLimit || (first && downloadLimit > 0)) {
        noteLocked(downloadLimit > 0 ? "Speed limit: " + console_ui::humanRate(downloadLimit) + "."
                                     : std::string("Speed limit: none."));
    }
    view.paused = paused;
    view.retryNow = retryNow;
    view.updating = updating;
    view.downloadLimit = downloadLimit;
    view.uploadLimit = uploadLimit;
    model_.setControls(view);
}

void WindowState::setPlan(std::size_t steps, bool sizesStated, std::int64_t totalBytes) {
    auto held = lock();
    model_.setPlan(steps, sizesStated, totalBytes);
    if (steps == 0) return;
    std::string text = "The update: " + std::to_string(steps) + (steps == 1 ? " step" : " steps");
    if (sizesStated) text += ", " + console_ui::humanBytes(totalBytes) + " in all";
    noteLocked(text + ".");
}

void WindowState::event(std::string_view tag, std::string_view text) {
    auto held = lock();
    recordLocked(tag, std::string(text));
}

void WindowState::setItemProgress(console_ui::Progress progress) {
    auto held = lock();
    model_.setItemProgress(progress, Clock::now());
}

void WindowState::setTotalProgress(console_ui::Progress progress) {
    auto held = lock();
    model_.setTotalProgress(progress);
}

void WindowState::setCaption(std::wstring_view caption) {
    std::string text = console_ui::printable(console_ui::toUtf8(caption));
    auto held = lock();
    model_.setCaption(std::move(text));
}

void WindowState::setRate(int bytesPerSecond) {
    auto held = lock();
    model_.setRate(bytesPerSecond);
}

void WindowState::setActionsEnabled(bool enabled) {
    auto held = lock();
    model_.setActionsEnabled(enabled);
}

void WindowState::updateRefused() {
    const std::string text = "The update was refused; the game data was not updated.";
    auto held = lock();
    model_.setStatusText(text, true);
    recordLocked("message", text);
}

}  // namespace window_ui
