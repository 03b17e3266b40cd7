/*
 * Appends time-stamped lines under a lock; the first failure is described to the caller, and later
 * lines are dropped without another attempt.
 */
#include "ui/console/ui_log_file.h"

namespace console_ui {

std::string UiLogFile::append(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (failed_) return {};
    std::string why;
    if (file_.append(path_, localTimeStamp() + std::string(line) + "\n", why)) return {};
    failed_ = true;
    return "The log file " + path_ + " cannot be written (" + why +
           "); log lines are shown here only.";
}

}  // namespace console_ui
