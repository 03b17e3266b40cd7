// What a launcher log line means to a player. The launcher logs for its developers
// (addresses, redirects, hashes); the screen shows a player only the lines that tell
// them something, and keeps the last line that gives a reason for a failure.
#pragma once

#include <string_view>

namespace console_ui {

enum class LogKind {
    Detail,           // for the full log only
    FailureCause,     // why a download, a step or a task failed
    CheckResult,      // a file the check found bad or repaired, and its count
    GameStartFailed,  // ui_contract::kGameStartFailed and what follows
};

// `line` is printable UTF-8.
LogKind classifyLog(std::string_view line);

// True for a line that only sums up a failure ("installed version 2 has not reached the
// latest version 3"): a cause logged before it says more.
bool isFailureSummary(std::string_view line);

// True for the check results that name a bad file (not the repairs and the count).
bool isBadFileResult(std::string_view line);
// True for the check results that report one repair download, done or failed.
bool isRepairResult(std::string_view line);

}  // namespace console_ui
