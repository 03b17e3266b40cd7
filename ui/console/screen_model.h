// The console UI's state and how it reads on screen: plain data and formatting, no
// terminal, no threads. The owner serialises access and passes the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/console/download_meter.h"
#include "ui/console/progress_text.h"
#include "ui/console/status_text.h"

namespace console_ui {

using Clock = std::chrono::steady_clock;

// Whole percent of done/total, floored and clamped to 0..100; 0 when total is not positive.
int percentOf(Progress progress);
// "[#####-----]" with `width` cells between the brackets.
std::string progressBar(Progress progress, std::size_t width);

enum class RowStyle { Normal, Rule, Status, StatusError, Keys, Prompt };

struct ScreenRow {
    std::string text;  // printable UTF-8, exactly the screen width in columns
    RowStyle style = RowStyle::Normal;
};

// The launcher's controls as the screen offers them: which the launcher has at all,
// and their state as it last told it. Nothing of it shows while `offered` is false.
struct ControlsView {
    bool offered = false;
    bool canPause = false;  // the launcher has pause and resume
    bool canLimit = false;  // ... a speed limit
    bool canRetry = false;  // ... another try after a failure
    bool paused = false;
    bool retryNow = false;  // the last update failed; a try would start one
    bool updating = false;
    std::int64_t downloadLimit = 0;  // bytes per second; 0: none
    std::int64_t uploadLimit = 0;
};

// What the launcher says it is doing beyond its progress (the controls' version 2).
struct LauncherActivity {
    enum class Kind { Writing, Repairing };
    Kind kind = Kind::Writing;
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
};

class ScreenModel {
public:
    static constexpr std::size_t kLogLinesKept = 500;
    static constexpr std::size_t kPlayerLinesKept = 100;

    // Takes one status word; returns what it means (the model keeps the text).
    const StatusDescription& setStatus(std::wstring_view word, Clock::time_point now = {});
    // A launcher log line (printable UTF-8).
    void addLog(std::string line);
    // A remark of our own (printable UTF-8): shown in the short log too.
    void addNote(std::string line);
    // For a window's log pane: every log line added since it last took them, the newest
    // `most` of them. The model keeps only kLogLinesKept, fewer than a burst (a file
    // check naming many bad files) between two refreshes may bring. Off until asked for.
    void keepUnreadLog(std::size_t most) { unreadMost_ = most; }
    std::deque<std::string> takeUnreadLog() { return std::exchange(unread_, {}); }
    void setItemProgress(Progress progress, Clock::time_point now = {});
    void setTotalProgress(Progress progress) { total_ = progress; }
    void setCaption(std::string caption) { caption_ = std::move(caption); }
    void setRate(int bytesPerSecond) { rate_ = bytesPerSecond; }
    // Turning the actions on clears a notice about them.
    void setActionsEnabled(bool enabled) {
        if (enabled && !actionsEnabled_) notice_.clear();
        actionsEnabled_ = enabled;
    }
    // A question waiting for a key; it replaces the key line while it is open.
    void setPrompt(std::optional<std::string> prompt) { prompt_ = std::move(prompt); }
    // A short remark after the keys, such as why a key did nothing.
    void setNotice(std::string notice) { notice_ = std::move(notice); }
    // Where a failure with no reported cause sends the reader: the console's key by
    // default; a window names its own log pane.
    void setFullLogHint(std::string hint) { fullLogHint_ = std::move(hint); }
    // A line shown as the status, for events that are not status words (a refused update).
    void setStatusText(std::string text, bool isError);
    // The game is being started again: an earlier failure to start no longer stands.
    void clearGameStartProblem() { gameStartProblem_.reset(); }
    // NO_COLOR: the rows keep their emphasis (bold, reversed) but no colour.
    void setColour(bool colour) { colour_ = colour; }
    void setControls(const ControlsView& controls) { controls_ = controls; }
    // The steps of the update about to run, with their stated sizes (empty sizes: not
    // stated); the whole update's figures and the total bar go by them.
    void setPlanSizes(std::vector<std::int64_t> stepSizes, bool sizesStated);
    // Holds until the next status word.
    void setActivity(const LauncherActivity& activity) { activity_ = activity; }
    const ControlsView& controls() const { return controls_; }
    // Whether the keys p, d and r do something now.
    bool pauseOffered() const;
    bool limitOffered() const { return controls_.offered && controls_.canLimit; }
    bool retryOffered() const;
    // Why c and s do nothing now, for the notice: an update or check runs, or the
    // update failed (the launcher allows them only once the game is current).
    std::string actionsUnavailable() const;
    // 'l': the full log instead of the player's lines, and back.
    void toggleFullLog() { fullLog_ = !fullLog_; }
    // The update's plan as the launcher sent it: how many steps, and their stated sizes'
    // sum when every size was stated.
    void setPlan(std::size_t steps, bool sizesStated, std::int64_t totalBytes);
    // "2 steps, 24.0 MiB" ("2 steps" when sizes were not stated); empty without a plan,
    // for a plan of no steps, and once a file check started.
    std::string planText() const;
    // A window's Play was pressed: "Starting the game…" until a status word, the launcher's
    // word that the game did not start, or kGameStartShown (the launcher says nothing when
    // the game started, and stays).
    static constexpr std::chrono::seconds kGameStartShown{10};
    void startingGame(Clock::time_point now) { startingSince_ = now; }
    bool gameStarting(Clock::time_point now) const;
    // The status as a window shows it: the status sentence, or what a file check came
    // to ("2 files repaired. Ready to play."), or the game being started.
    std::string playerStatus(Clock::time_point now) const;
    bool playerStatusIsError() const;
    // What the last file check came to, in words; empty before one ended, after a new run
    // started, and for a check that failed before it had counted the damaged files.
    const std::string& checkResult() const { return checkResult_; }

    const StatusDescription& status() const { return status_; }
    bool statusIsError() const { return statusIsError_ || gameStartProblem_.has_value(); }
    Progress itemProgress() const { return item_; }
    Progress totalProgress() const { return total_; }
    // The bars as drawn: the item by a repair's bytes while it runs; the total by the
    // plan's bytes when every step's size is stated, each step's download and its
    // installation counting half of its size; otherwise as the launcher reports them.
    Progress itemBar() const;
    Progress totalBar() const;
    // "Whole update: 10.0 MiB of 60.0 MiB, 2.0 MiB/s, 25 s left" while a planned update
    // downloads or installs; empty otherwise.
    std::string updateLine(Clock::time_point now) const;
    const std::string& caption() const { return caption_; }
    int rate() const { return rate_; }
    bool actionsEnabled() const { return actionsEnabled_; }
    bool inFileCheck() const { return inFileCheck_; }
    bool fullLog() const { return fullLog_; }
    const std::deque<std::string>& logLines() const { return logLines_; }
    // How many lines the full log has received so far, those dropped included: lets a
    // viewer append only what is new.
    std::uint64_t logLinesAdded() const { return logLinesAdded_; }
    // Why the last update or check failed: the launcher's last failure line before its
    // end, empty when it logged none.
    const std::string& failureReason() const { return failureReason_; }
    // What the launcher said when the game did not start, nothing when it started.
    const std::optional<std::string>& gameStartProblem() const { return gameStartProblem_; }

    // The status sentence as shown: the game start problem stands above the last status.
    std::string statusLine() const;
    // What is being done and how far, in words: the step, sizes, speed, time left, a
    // quiet server, the files checked; the reason after a failure. Empty when idle.
    std::string activityLine(Clock::time_point now) const;
    // The activity while an update or check runs, empty before and after.
    std::string progressActivity(Clock::time_point now) const;

    // The whole screen: the player's log lines (or the full log) above, then a rule, the
    // status, the activity, both bars and the key line. A text longer than the width goes
    // on in the rows below it; rows that do not fit are dropped from the top.
    std::vector<ScreenRow> frame(std::size_t width, std::size_t height,
                                 Clock::time_point now = {}) const;

private:
    void addToFullLog(std::string line);
    std::string keyLine() const;
    std::string controlKeys() const;
    std::string downloadActivity(Clock::time_point now) const;
    std::string fileCheckActivity() const;
    // The current step's place in a plan with stated sizes: its size and the bytes of
    // the steps before it. Nothing without such a plan or when the count differs.
    struct PlannedStep {
        std::int64_t size = 0;
        std::int64_t before = 0;
    };
    std::optional<PlannedStep> plannedStep() const;
    std::int64_t planTotal() const;
    void keep(std::deque<std::string>& lines, std::string line, std::size_t most);
    void noteCheckCount(std::string_view line);
    void finishCheck(StatusKind end);

    StatusDescription status_{StatusKind::Unknown, "Starting"};
    bool statusIsError_ = false;
    bool inFileCheck_ = false;
    Progress item_;
    Progress total_;
    std::string caption_;
    int rate_ = 0;
    bool actionsEnabled_ = false;
    bool fullLog_ = false;
    bool colour_ = true;
    std::optional<std::string> prompt_;
    std::string notice_;
    std::deque<std::string> logLines_;
    std::uint64_t logLinesAdded_ = 0;
    std::deque<std::string> unread_;
    std::size_t unreadMost_ = 0;
    std::deque<std::string> playerLines_;
    DownloadMeter meter_;
    std::string lastCause_;
    std::string failureReason_;
    std::string fullLogHint_ = "press l for the full log";
    std::optional<std::string> gameStartProblem_;
    ControlsView controls_;
    std::vector<std::int64_t> plan_;  // stated sizes, empty when not every size is stated
    std::optional<LauncherActivity> activity_;
    // The file check: files examined of the list, bad ones found, repairs downloaded.
    std::optional<Progress> checked_;
    std::int64_t badFound_ = 0;
    std::int64_t repairs_ = 0;
    // The check's end: the launcher's exact count of damaged files, the repairs that
    // came in (the launcher logs the first hundred by name and the rest as a sum).
    std::optional<std::int64_t> damagedCount_;
    std::int64_t repaired_ = 0;
    std::string checkResult_;
    bool checkResultIsError_ = false;
    std::optional<std::size_t> planSteps_;
    bool planSized_ = false;
    std::int64_t planBytes_ = 0;
    std::optional<Clock::time_point> startingSince_;
};

}  // namespace console_ui
