#include "ui/console/ui_log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ui/console/ui_state.h"

namespace console_ui {
namespace {

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

}  // namespace

UiLogFile::~UiLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string UiLogFile::append(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (failed_) return {};
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // One write per line: O_APPEND keeps lines whole even beside another writer.
    if (fd_ >= 0 && writeAllTo(fd_, timeStamp() + std::string(line) + "\n")) return {};
    failed_ = true;
    return "The log file " + path_ + " cannot be written (" + std::strerror(errno) +
           "); log lines are shown here only.";
}

}  // namespace console_ui
