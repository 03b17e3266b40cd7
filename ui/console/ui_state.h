// What the console UI knows, shared by every thread that calls it and by the thread
// that draws. Every launcher call lands here under one lock; the drawing thread is
// woken through a Wake, batch mode writes its line at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console/output.h"
#include "ui/console/screen_model.h"
#include "ui/console/ui_log_file.h"
#include "ui/console/wake.h"

namespace console_ui {

// Sequence numbers of the events the batch run waits for; 0 means "never".
struct EventMarks {
    std::uint64_t last = 0;            // every change counts
    std::uint64_t fileCheckStart = 0;  // "FILE_CHECK_START."
    std::uint64_t phaseEnd = 0;        // "UPDATE_COMPLETE." or "UPDATE_ERROR..."
    StatusKind phaseEndKind = StatusKind::Unknown;
    std::uint64_t actionsEnabled = 0;   // setActionsEnabled(1)
    bool updateRefused = false;         // message 1
    std::uint64_t repairFailed = 0;     // a file check could not repair a file
    std::uint64_t gameStartFailed = 0;  // the game client could not be started
};

class UiState {
public:
    // `batchFd` >= 0: batch mode, one line per event is written there; launcher log
    // lines only with `batchLogLines` (they always go to the log file).
    UiState(int batchFd, std::string logPath, bool batchLogLines = false);
    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;

    // The launcher's calls, from any thread.
    void setStatus(std::wstring_view word);
    void addLog(std::string_view utf8);
    void setItemProgress(Progress progress);
    void setTotalProgress(Progress progress);
    void setCaption(std::wstring_view caption);
    void setRate(int bytesPerSecond);
    void setActionsEnabled(bool enabled);
    void updateRefused();
    // The launcher's controls: which it offers (once), then its state as it tells it,
    // and the plan of an update. A change a player should know of becomes a note.
    void offerControls(ControlsView offered);
    void setControlState(bool paused, bool retryNow, bool updating, std::int64_t downloadLimit,
                         std::int64_t uploadLimit);
    void setPlan(const std::vector<std::int64_t>& stepSizes, bool sizesStated,
                 std::int64_t totalBytes);
    void setActivity(const LauncherActivity& activity);
    // A remark that is not a launcher log line (our own messages): screen and log file.
    void note(std::string_view text);

    // Batch mode: writes a progress line when progress changed since the last one.
    void writeProgressLine();
    // An event of our own ("action", "result", ...): the log file and, in batch mode,
    // one line "tag: text"; not a screen log line.
    void event(std::string_view tag, std::string_view text);

    // Drawing and waiting. Hold `lock()` while touching `model()` or `marks()`.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    ScreenModel& model() { return model_; }
    const EventMarks& marks() const { return marks_; }
    // Wakes waiters and the drawing thread after a change made under the lock.
    void changedLocked();
    std::condition_variable& changed() { return changed_; }
    // Raised after every change.
    Wake& wake() { return wake_; }

private:
    void recordLocked(std::string_view batchTag, const std::string& text);
    void bump() { ++marks_.last; }
    std::string progressLineLocked() const;
    void noteLocked(const std::string& text);

    std::mutex mutex_;
    std::condition_variable changed_;
    ScreenModel model_;
    EventMarks marks_;
    UiLogFile logFile_;
    const int batchFd_;
    const bool batchLogLines_;
    std::string lastProgressLine_;
    bool controlsHeard_ = false;
    Wake wake_;
};

}  // namespace console_ui
