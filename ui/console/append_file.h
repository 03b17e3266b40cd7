// A file that lines are appended to, each in one write, so that lines stay whole even
// beside another writer. Not thread-safe: the owner serialises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console_ui {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating) `path`, a UTF-8 path, relative to the current directory or
    // absolute, on the first call; appends `data`. On failure `why` says why, in the
    // system's words.
    bool append(const std::string& path, std::string_view data, std::string& why);

private:
    std::intptr_t handle_ = -1;
};

// "2026-12-21 08:31:26 " in local time, for the start of a log line.
std::string localTimeStamp();

}  // namespace console_ui
