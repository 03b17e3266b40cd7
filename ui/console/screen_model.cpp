#include "ui/console/screen_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/log_lines.h"
#include "ui/console/text.h"

namespace console_ui {
namespace {

constexpr std::string_view kTitle = " Quarn launcher ";
// Where the speed and time left stand until they can be told.
constexpr char kNoFigureYet[] = "\u2026";

double ratioOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0.0;
    if (progress.done >= progress.total) return 1.0;
    return static_cast<double>(progress.done) / static_cast<double>(progress.total);
}

std::string barRow(std::string_view label, Progress progress, std::size_t width) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percentOf(progress));
    const std::size_t fixed = label.size() + 2 + 1 + 4;  // label, brackets, blank, percent
    const std::size_t cells = width > fixed ? width - fixed : 0;
    return std::string(label) + progressBar(progress, cells) + " " + percent;
}

}  // namespace

int percentOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0;
    if (progress.done >= progress.total) return 100;
    // Floored, so that 99.9 % never reads as done.
    return std::clamp(static_cast<int>(std::floor(ratioOf(progress) * 100.0)), 0, 99);
}

std::string progressBar(Progress progress, std::size_t width) {
    auto filled =
        static_cast<std::size_t>(std::floor(ratioOf(progress) * static_cast<double>(width)));
    if (progress.done < progress.total) filled = std::min(filled, width > 0 ? width - 1 : 0);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

const StatusDescription& ScreenModel::setStatus(std::wstring_view word, Clock::time_point now) {
    status_ = describeStatus(word, inFileCheck_);
    statusIsError_ = status_.kind == StatusKind::Error;
    // The next status ends what the launcher said it was doing; a file check's repairs
    // run under one status word and hold until its end.
    if (status_.kind != StatusKind::FileCheckStart) activity_.reset();
    gameStartProblem_.reset();
    switch (status_.kind) {
        case StatusKind::ReadyUpdate:
        case StatusKind::FileCheckStart:
            // A new run: causes logged before it explain nothing that follows.
            lastCause_.clear();
            failureReason_.clear();
            checked_.reset();
            badFound_ = repairs_ = 0;
            activity_.reset();
            if (status_.kind == StatusKind::ReadyUpdate) plan_.clear();
            damagedCount_.reset();
            repaired_ = 0;
            checkResult_.clear();
            checkResultIsError_ = false;
            // A new update sends its own plan; a check has none.
            planSteps_.reset();
            break;
        case StatusKind::Downloading:
            meter_.start(now);
            break;
        case StatusKind::Error:
            failureReason_ = lastCause_;
            break;
        default:
            break;
    }
    if (status_.kind != StatusKind::Downloading && meter_.active()) meter_.finish();
    if (status_.kind == StatusKind::FileCheckStart) inFileCheck_ = true;
    if (endsPhase(status_.kind)) {
        if (inFileCheck_) finishCheck(status_.kind);
        inFileCheck_ = false;
    }
    startingSince_.reset();
    return status_;
}

void ScreenModel::setStatusText(std::string text, bool isError) {
    status_ = {StatusKind::Unknown, std::move(text)};
    statusIsError_ = isError;
}

void ScreenModel::keep(std::deque<std::string>& lines, std::string line, std::size_t most) {
    lines.push_back(std::move(line));
    if (lines.size() > most) lines.pop_front();
}

void ScreenModel::addLog(std::string line) {
    static const std::size_t kGameStartPrefix = toUtf8(ui_contract::kGameStartFailed).size();
    if (inFileCheck_) noteCheckCount(line);
    switch (classifyLog(line)) {
        case LogKind::FailureCause:
            // The update's closing summary names no cause; an earlier line of the run does.
            if (lastCause_.empty() || !isFailureSummary(line)) lastCause_ = line;
            keep(playerLines_, line, kPlayerLinesKept);
            break;
        case LogKind::GameStartFailed:
            gameStartProblem_ = line.substr(kGameStartPrefix);
            startingSince_.reset();
            keep(playerLines_, line, kPlayerLinesKept);
            break;
        case LogKind::CheckResult:
            if (inFileCheck_ && isBadFileResult(line)) ++badFound_;
            if (inFileCheck_ && isRepairResult(line)) ++repairs_;
            keep(playerLines_, line, kPlayerLinesKept);
            break;
        case LogKind::Detail:
            break;
    }
    addToFullLog(std::move(line));
}

void ScreenModel::addNote(std::string line) {
    keep(playerLines_, line, kPlayerLinesKept);
    addToFullLog(std::move(line));
}

void ScreenModel::addToFullLog(std::string line) {
    if (unreadMost_ > 0) keep(unread_, line, unreadMost_);
    keep(logLines_, std::move(line), kLogLinesKept);
    ++logLinesAdded_;
}

void ScreenModel::setItemProgress(Progress progress, Clock::time_point now) {
    item_ = progress;
    if (status_.kind == StatusKind::Downloading && meter_.active()) {
        // The torrent reports (1, 1) when it has finished, bytes before that.
        if (progress.done == 1 && progress.total == 1 && meter_.total() > 1) {
            meter_.finish();
        } else {
            meter_.sample(now, progress.done, progress.total);
        }
    }
    // While files are checked the item is (checked, listed); a repair resets it to
    // (0, bad files), which says nothing about the check itself.
    if (inFileCheck_ && progress.done > 0 && repairs_ == 0) checked_ = progress;
}

namespace {

constexpr std::string_view kRepairedLine = "file update : ";
constexpr std::string_view kCountLine = "total count : ";
// CappedLog's sum of the repairs it did not name: "... and 1,234 more files updated".
constexpr std::string_view kMoreLead = "... and ";
constexpr std::string_view kMoreRepaired = " more files updated";

// The digits of "1,234" (groups as the launcher writes them); nothing for anything else.
std::optional<std::int64_t> countIn(std::string_view text) {
    std::int64_t value = 0;
    bool digits = false;
    for (char c : text) {
        if (c == ',') continue;
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
        digits = true;
    }
    if (!digits) return std::nullopt;
    return value;
}

std::string grouped(std::int64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string files(std::int64_t count) {
    return grouped(count) + (count == 1 ? " file" : " files");
}

}  // namespace

void ScreenModel::noteCheckCount(std::string_view line) {
    if (line.starts_with(kRepairedLine)) {
        ++repaired_;
    } else if (line.starts_with(kCountLine)) {
        damagedCount_ = countIn(line.substr(kCountLine.size()));
    } else if (line.starts_with(kMoreLead) && line.ends_with(kMoreRepaired)) {
        const auto more = countIn(
            line.substr(kMoreLead.size(), line.size() - kMoreLead.size() - kMoreRepaired.size()));
        if (more) repaired_ += *more;
    }
}

// The launcher counts the damaged files exactly ("total count : N") just before its end
// word; a check that ended before (a list that could not be read) says nothing of them.
void ScreenModel::finishCheck(StatusKind end) {
    checkResult_.clear();
    checkResultIsError_ = false;
    if (!damagedCount_) return;
    const std::int64_t damaged = *damagedCount_;
    const std::int64_t repaired = std::min(repaired_, damaged);
    const std::int64_t left = damaged - repaired;
    if (left > 0) {
        checkResult_ = repaired > 0 ? files(repaired) + " repaired, " + grouped(left) +
                                          " could not be repaired."
                                    : files(left) + " could not be repaired.";
        checkResultIsError_ = true;
    } else if (end != StatusKind::Complete) {
        return;  // every damaged file repaired, yet the check failed: its reason says why
    } else if (damaged > 0) {
        checkResult_ = files(damaged) + " repaired. Ready to play.";
    } else if (checked_ && checked_->total > 0) {
        checkResult_ = checked_->total == 1
                           ? std::string("The 1 file is fine. Ready to play.")
                           : "All " + files(checked_->total) + " are fine. Ready to play.";
    }
}

void ScreenModel::setPlan(std::size_t steps, bool sizesStated, std::int64_t totalBytes) {
    planSteps_ = steps;
    planSized_ = sizesStated;
    planBytes_ = totalBytes;
}

std::string ScreenModel::planText() const {
    if (!planSteps_ || *planSteps_ == 0 || inFileCheck_) return "";
    std::string text = std::to_string(*planSteps_) + (*planSteps_ == 1 ? " step" : " steps");
    if (planSized_) text += ", " + humanBytes(planBytes_);
    return text;
}

bool ScreenModel::gameStarting(Clock::time_point now) const {
    return startingSince_ && !gameStartProblem_ && now - *startingSince_ < kGameStartShown;
}

std::string ScreenModel::playerStatus(Clock::time_point now) const {
    if (gameStartProblem_) return statusLine();
    if (gameStarting(now)) return "Starting the game\u2026";
    if (startingSince_) return "The game was started.";
    if (!checkResult_.empty() && !inFileCheck_) return checkResult_;
    return statusLine();
}

bool ScreenModel::playerStatusIsError() const {
    if (gameStartProblem_) return true;
    if (startingSince_) return false;
    return statusIsError() || (!checkResult_.empty() && checkResultIsError_);
}

std::string ScreenModel::statusLine() const {
    if (gameStartProblem_) return "The game could not be started.";
    return status_.text;
}

std::string ScreenModel::downloadActivity(Clock::time_point now) const {
    std::string text;
    if (meter_.total() > 0) text = humanBytes(meter_.done()) + " of " + humanBytes(meter_.total());
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (!meter_.active()) return text;
    if (controls_.offered && controls_.paused) {
        add("paused");
        return text;
    }
    if (const auto quiet = meter_.quietFor(now)) {
        // No time-out: the player sees the wait and decides to wait on or quit.
        add("waiting for the server: no data for " + humanDuration(quiet->count()));
        return text;
    }
    if (meter_.total() <= 0) {
        add("starting the download");
        return text;
    }
    // Too little of the flow seen for a true figure: the launcher's own rate would be
    // a fifth of the real one, and the time left five times too long.
    const auto rate = meter_.bytesPerSecond(now);
    if (!rate) {
        add(kNoFigureYet);
        return text;
    }
    if (*rate <= 0) return text;
    add(humanRate(*rate));
    // In a stall the time left would grow without bound; it is told again with the data.
    if (meter_.stalled(now)) return text;
    if (const auto left = meter_.secondsLeft(*rate)) add(humanDuration(*left) + " left");
    return text;
}

std::string ScreenModel::fileCheckActivity() const {
    const auto files = [](std::int64_t count) { return count == 1 ? " file" : " files"; };
    if (activity_ && activity_->kind == LauncherActivity::Kind::Repairing) {
        // The repair under way counts: "1 of 5" while the first file is fetched.
        const std::int64_t current = std::min(activity_->filesDone + 1, activity_->filesTotal);
        return "Repairing " + groupedCount(current) + " of " + groupedCount(activity_->filesTotal) +
               files(activity_->filesTotal) + ", " + humanBytes(activity_->bytesDone) + " of " +
               humanBytes(activity_->bytesTotal);
    }
    if (!checked_) return "Getting the list of files";
    if (repairs_ > 0 || (checked_->done >= checked_->total && badFound_ > 0)) {
        // A launcher that does not tell its repairs: what its log lines say.
        return "Repairing " + groupedCount(std::min(repairs_ + 1, badFound_)) + " of " +
               groupedCount(badFound_) + files(badFound_);
    }
    std::string text = "Checking " + groupedCount(checked_->done) + " of " +
                       groupedCount(checked_->total) + files(checked_->total);
    if (badFound_ > 0) text += ", " + groupedCount(badFound_) + " damaged";
    return text;
}

void ScreenModel::setPlanSizes(std::vector<std::int64_t> stepSizes, bool sizesStated) {
    const bool usable =
        sizesStated && !stepSizes.empty() &&
        std::all_of(stepSizes.begin(), stepSizes.end(), [](std::int64_t size) { return size > 0; });
    plan_ = usable ? std::move(stepSizes) : std::vector<std::int64_t>{};
}

std::int64_t ScreenModel::planTotal() const {
    std::int64_t total = 0;
    for (const std::int64_t size : plan_) total += size;
    return total;
}

std::optional<ScreenModel::PlannedStep> ScreenModel::plannedStep() const {
    if (plan_.empty()) return std::nullopt;
    const auto step = stepOf(total_, status_.kind);
    if (!step || step->n != static_cast<std::int64_t>(plan_.size())) return std::nullopt;
    PlannedStep planned;
    for (std::int64_t k = 1; k < step->k; ++k) planned.before += plan_[k - 1];
    planned.size = plan_[step->k - 1];
    return planned;
}

Progress ScreenModel::itemBar() const {
    if (inFileCheck_ && activity_ && activity_->kind == LauncherActivity::Kind::Repairing &&
        activity_->bytesTotal > 0)
        return {activity_->bytesDone, activity_->bytesTotal};
    return item_;
}

Progress ScreenModel::totalBar() const {
    const auto step = plannedStep();
    if (!step) return total_;
    const double itemRatio = ratioOf(item_);
    const auto size = static_cast<double>(step->size);
    double within = 0.0;  // of the step's two halves: its download, its installation
    switch (status_.kind) {
        case StatusKind::Downloading:
            within =
                meter_.total() > 0 ? static_cast<double>(std::min(meter_.done(), step->size)) : 0.0;
            break;
        case StatusKind::Verifying:
            within = size;
            break;
        case StatusKind::Extracting:
            within = size + (activity_ ? size : size * itemRatio);
            break;
        default:
            return total_;
    }
    const std::int64_t total = 2 * planTotal();
    const auto done = static_cast<std::int64_t>(2.0 * static_cast<double>(step->before) + within);
    return {std::min(done, total), total};
}

std::string ScreenModel::updateLine(Clock::time_point now) const {
    if (plan_.empty() || gameStartProblem_) return "";
    switch (status_.kind) {
        case StatusKind::Downloading:
        case StatusKind::Verifying:
        case StatusKind::Extracting:
            break;
        default:
            return "";
    }
    const auto step = plannedStep();
    if (!step) return "";
    const std::int64_t total = planTotal();
    const std::int64_t done = status_.kind == StatusKind::Downloading
                                  ? step->before + std::min(meter_.done(), step->size)
                                  : step->before + step->size;
    std::string text = "Whole update: " + humanBytes(done) + " of " + humanBytes(total);
    if (status_.kind != StatusKind::Downloading || !meter_.active()) return text;
    if (controls_.offered && controls_.paused) return text + ", paused";
    // The step's flow is the update's: its speed stands for the rest of the bytes.
    const auto rate = meter_.bytesPerSecond(now);
    if (!rate) return text + ", " + kNoFigureYet;
    if (*rate <= 0) return text;
    text += ", " + humanRate(*rate);
    if (meter_.stalled(now)) return text;
    const std::int64_t remaining = std::max<std::int64_t>(total - done, 0);
    return text + ", " + humanDuration(remaining / *rate + (remaining % *rate != 0 ? 1 : 0)) +
           " left";
}

std::string ScreenModel::activityLine(Clock::time_point now) const {
    if (gameStartProblem_) return "Reason: " + *gameStartProblem_;
    const auto step = stepOf(total_, status_.kind);
    const std::string stepText =
        step ? "Step " + std::to_string(step->k) + " of " + std::to_string(step->n) : "";
    const auto withStep = [&stepText](const std::string& rest) {
        if (stepText.empty()) return rest;
        return rest.empty() ? stepText : stepText + ": " + rest;
    };
    switch (status_.kind) {
        case StatusKind::Downloading:
            return withStep(downloadActivity(now));
        case StatusKind::Verifying:
            return withStep(meter_.total() > 0 ? humanBytes(meter_.total()) + " downloaded" : "");
        case StatusKind::Extracting:
            // Every entry is out; the library writes them to the disk before it returns,
            // which can take seconds.
            if (activity_ && activity_->kind == LauncherActivity::Kind::Writing)
                return withStep("Writing to disk");
            return withStep(std::to_string(percentOf(item_)) + " % installed");
        case StatusKind::FileCheckStart:
            return fileCheckActivity();
        case StatusKind::Error:
            return "Reason: " +
                   (failureReason_.empty() ? "not reported; " + fullLogHint_ : failureReason_);
        case StatusKind::Complete:
            return "";
        default:
            return caption_;
    }
}

std::string ScreenModel::progressActivity(Clock::time_point now) const {
    switch (status_.kind) {
        case StatusKind::Downloading:
        case StatusKind::Verifying:
        case StatusKind::Extracting:
        case StatusKind::FileCheckStart:
            return gameStartProblem_ ? "" : activityLine(now);
        default:
            return "";
    }
}

bool ScreenModel::pauseOffered() const {
    return controls_.offered && controls_.canPause && (controls_.updating || controls_.paused);
}

bool ScreenModel::retryOffered() const {
    return controls_.offered && controls_.canRetry && controls_.retryNow;
}

std::string ScreenModel::actionsUnavailable() const {
    if (statusIsError_ && !inFileCheck_ && !controls_.updating) {
        return retryOffered() ? "Not now: the update failed; press r to try again."
                              : "Not now: the update failed; the game is not up to date.";
    }
    return "Not now: an update or a file check is running.";
}

// The launcher's controls, after the keys of the base screen.
std::string ScreenModel::controlKeys() const {
    std::string keys;
    if (pauseOffered()) keys += controls_.paused ? "   p: resume" : "   p: pause";
    if (limitOffered()) {
        keys += "   d: limit " + (controls_.downloadLimit > 0 ? humanRate(controls_.downloadLimit)
                                                              : std::string("none"));
    }
    if (retryOffered()) keys += "   r: try again";
    return keys;
}

std::string ScreenModel::keyLine() const {
    if (actionsEnabled_) {
        return "c: check files   s: start game   l: " + std::string(fullLog_ ? "short" : "full") +
               " log   q: quit" + controlKeys() + (notice_.empty() ? "" : "   " + notice_);
    }
    const bool failed = statusIsError_ && !inFileCheck_ && !controls_.updating;
    const std::string hint =
        failed ? "(c and s wait for a complete update)" : "(c and s wait for the update)";
    return "l: " + std::string(fullLog_ ? "short" : "full") + " log   q: quit" + controlKeys() +
           "   " + (notice_.empty() ? hint : notice_);
}

std::vector<ScreenRow> ScreenModel::frame(std::size_t width, std::size_t height,
                                          Clock::time_point now) const {
    // Long rows go on in the rows below: the facts at their ends matter most.
    std::vector<ScreenRow> bottom;
    const auto addWrapped = [&bottom, width](const std::string& text, RowStyle style) {
        for (std::string& line : wrapToWidth(text, width))
            bottom.push_back({std::move(line), style});
    };
    const std::size_t ruleSide = width > kTitle.size() ? (width - kTitle.size()) / 2 : 0;
    const std::size_t ruleRest =
        width > ruleSide + kTitle.size() ? width - ruleSide - kTitle.size() : 0;
    bottom.push_back({std::string(ruleSide, '-') + std::string(kTitle) + std::string(ruleRest, '-'),
                      RowStyle::Rule});
    addWrapped(statusLine(), statusIsError() && colour_ ? RowStyle::StatusError : RowStyle::Status);
    addWrapped(activityLine(now), RowStyle::Normal);
    if (const std::string update = updateLine(now); !update.empty())
        addWrapped(update, RowStyle::Normal);
    bottom.push_back({barRow("Item  ", itemBar(), width), RowStyle::Normal});
    bottom.push_back({barRow("Total ", totalBar(), width), RowStyle::Normal});
    if (prompt_) {
        addWrapped(*prompt_, RowStyle::Prompt);
    } else {
        addWrapped(keyLine(), RowStyle::Keys);
    }

    // The newest log lines that fit, each over as many rows as it needs; blank rows
    // above a short log.
    const std::size_t logRows = height > bottom.size() ? height - bottom.size() : 0;
    const std::deque<std::string>& log = fullLog_ ? logLines_ : playerLines_;
    std::vector<std::string> logRowsShown;
    for (auto line = log.rbegin(); line != log.rend() && logRowsShown.size() < logRows; ++line) {
        auto wrapped = wrapToWidth(*line, width);
        for (auto row = wrapped.rbegin(); row != wrapped.rend(); ++row)
            logRowsShown.push_back(std::move(*row));
    }
    if (logRowsShown.size() > logRows) logRowsShown.resize(logRows);
    std::vector<ScreenRow> rows(logRows - logRowsShown.size());
    for (auto row = logRowsShown.rbegin(); row != logRowsShown.rend(); ++row)
        rows.push_back({std::move(*row), RowStyle::Normal});
    const std::size_t keep = std::min(height, bottom.size());
    rows.insert(rows.end(), bottom.end() - static_cast<std::ptrdiff_t>(keep), bottom.end());
    for (auto& row : rows) row.text = padToWidth(row.text, width);
    return rows;
}

}  // namespace console_ui
