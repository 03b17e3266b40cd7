/*
 * Keeps one descriptor open across appends and formats the local time that starts a log line. The
 * first open that succeeds is kept until the destructor, so a later call with another path still
 * writes to the first file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ui/console/append_file.h"
#include "ui/console/output.h"

namespace console_ui {

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool AppendFile::append(const std::string& path, std::string_view data, std::string& why) {
    // A failed open leaves handle_ at -1, so the next call tries again.
    if (handle_ < 0)
        handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // O_APPEND: one write is one line at the end, whoever else writes.
    if (handle_ >= 0 && writeAllTo(static_cast<int>(handle_), data)) return true;
    why = std::strerror(errno);
    return false;
}

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

}  // namespace console_ui
