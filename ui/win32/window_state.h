// What the window shows, shared by every thread that calls the UI and by the window's
// thread: the console's screen model (the same sentences and figures) under one lock,
// and the UI's log file with the lines the console writes there.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "ui/console/screen_model.h"
#include "ui/console/ui_log_file.h"

namespace window_ui {

class WindowState {
public:
    explicit WindowState(std::string logPath) : logFile_(std::move(logPath)) {
        model_.keepUnreadLog(kLogLinesKept);
    }

    // The launcher's calls, from any thread.
    void setStatus(std::wstring_view word);
    void addLog(std::string_view utf8);
    void setItemProgress(console_ui::Progress progress);
    void setTotalProgress(console_ui::Progress progress);
    void setCaption(std::wstring_view caption);
    void setRate(int bytesPerSecond);
    void setActionsEnabled(bool enabled);
    // Message 1: the update was refused.
    void updateRefused();
    // The launcher's controls: which it offers (once), then its state as it tells it, and
    // the plan of an update. A change the player should know of goes to the log.
    void offerControls(console_ui::ControlsView offered);
    void setControlState(bool paused, bool retryNow, bool updating, std::int64_t downloadLimit,
                         std::int64_t uploadLimit);
    void setPlan(std::size_t steps, bool sizesStated, std::int64_t totalBytes);
    // A remark of our own, not a launcher log line: the window's log and the log file.
    void note(std::string_view text);
    // An event of our own ("action", "message", ...): the log file only.
    void event(std::string_view tag, std::string_view text);

    // Hold `lock()` while reading or changing `model()`.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    console_ui::ScreenModel& model() { return model_; }

    // The full log's lines the window has not taken yet, the newest kLogLinesKept of
    // them: the model keeps fewer, and a burst (a file check naming many bad files)
    // between two refreshes would lose lines from the window's log. Hold `lock()`.
    static constexpr std::size_t kLogLinesKept = 2000;
    std::deque<std::string> takeNewLogLinesLocked() { return model_.takeUnreadLog(); }

private:
    void recordLocked(std::string_view tag, const std::string& text);
    void noteLocked(const std::string& text);

    std::mutex mutex_;
    console_ui::ScreenModel model_;
    console_ui::UiLogFile logFile_;
    bool controlsHeard_ = false;
};

}  // namespace window_ui
