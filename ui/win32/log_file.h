// The UI's log file in the installation (launcher/ui.log, as the console writes it), so
// that a support request can include what the player saw. One time-stamped line per
// append; the file is opened on first use and shared with other writers.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace window_ui {

class LogFile {
public:
    // `path`: UTF-8, relative to the current directory (the installation) or absolute.
    explicit LogFile(std::string path) : path_(std::move(path)) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends one printable UTF-8 line. Thread-safe. Returns a description of the
    // problem the first time the file cannot be opened or written, empty otherwise (also
    // on later failures, so that the player is told once).
    std::string append(std::string_view line);
    bool failed();

private:
    std::mutex mutex_;
    const std::string path_;
    void* file_ = nullptr;  // the open handle
    bool failed_ = false;
};

}  // namespace window_ui
