// The UI's log file in the installation, so that a support request can include what
// the user saw. Lines are appended with a time stamp; the file is opened on first use.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "ui/console/append_file.h"

namespace console_ui {

class UiLogFile {
public:
    explicit UiLogFile(std::string path) : path_(std::move(path)) {}
    UiLogFile(const UiLogFile&) = delete;
    UiLogFile& operator=(const UiLogFile&) = delete;

    // Appends one printable line. Thread-safe. Returns a description of the problem the
    // first time the file cannot be opened or written, empty otherwise (also on later
    // failures, so that the user is told once).
    std::string append(std::string_view line);

    const std::string& path() const { return path_; }
    // True once the file could not be opened or written.
    bool failed() {
        std::lock_guard held(mutex_);
        return failed_;
    }

private:
    std::mutex mutex_;
    std::string path_;
    AppendFile file_;
    bool failed_ = false;
};

}  // namespace console_ui
