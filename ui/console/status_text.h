// What the launcher's status words mean to a user.
#pragma once

#include <string>
#include <string_view>

namespace console_ui {

enum class StatusKind {
    ReadyUpdate,
    Downloading,
    Verifying,
    Extracting,
    Complete,
    Error,
    FileCheckStart,
    Unknown,
};

struct StatusDescription {
    StatusKind kind = StatusKind::Unknown;
    std::string text;  // a sentence for the user, printable UTF-8
};

// `duringFileCheck`: the last status that opened a phase was "FILE_CHECK_START.", so
// "UPDATE_COMPLETE." and "UPDATE_ERROR." report the file check's end, not the update's.
StatusDescription describeStatus(std::wstring_view word, bool duringFileCheck);

// True for the two words that end an update or a file check.
inline bool endsPhase(StatusKind kind) {
    return kind == StatusKind::Complete || kind == StatusKind::Error;
}

}  // namespace console_ui
