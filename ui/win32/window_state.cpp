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
    recordLocked("note", std::string(text));
    std::string line = console_ui::printable(text);
    model_.addNote(std::move(line));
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
