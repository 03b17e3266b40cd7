#include "ui/console/status_text.h"

#include "contracts/launcher_ui_interface.h"
#include "ui/console/text.h"

namespace console_ui {
namespace {

using namespace ui_contract;

// The coded errors: what went wrong, with the code kept visible for support.
struct CodedError {
    const wchar_t* code;
    const char* text;
};
constexpr CodedError kCodedErrors[] = {
    {kCodeNotBase64,
     "The update failed: the update archive's check value is damaged (error code 1)."},
    {kCodeNotDecryptable,
     "The update failed: the update archive's check value cannot be decrypted (error code 2)."},
    {kCodeNotHashable,
     "The update failed: the downloaded update archive cannot be read (error code 3)."},
    {kCodeHashMismatch, "The update failed: the update archive failed its check (error code 4)."},
};

StatusDescription describeError(std::wstring_view detail, bool duringFileCheck) {
    if (detail.empty()) {
        // The reason is the launcher's own log line, shown beside this sentence.
        return {StatusKind::Error,
                duringFileCheck ? "The file check failed." : "The update failed."};
    }
    for (const auto& coded : kCodedErrors) {
        if (detail == coded.code) return {StatusKind::Error, coded.text};
    }
    return {StatusKind::Error, "The update failed (" + printable(toUtf8(detail)) + ")."};
}

}  // namespace

StatusDescription describeStatus(std::wstring_view word, bool duringFileCheck) {
    const std::wstring_view errorPrefix = kUpdateError;
    if (word.starts_with(errorPrefix))
        return describeError(word.substr(errorPrefix.size()), duringFileCheck);
    // What runs now reads as a heading; the end of an update or check as a sentence.
    if (word == kReadyUpdate) return {StatusKind::ReadyUpdate, "Checking for updates"};
    if (word == kDownloading) return {StatusKind::Downloading, "Downloading the update"};
    if (word == kArrangement) return {StatusKind::Verifying, "Checking the downloaded update"};
    if (word == kExtracting) return {StatusKind::Extracting, "Installing the update"};
    if (word == kFileCheckStart)
        return {StatusKind::FileCheckStart, "Checking the installed files"};
    if (word == kUpdateComplete) {
        return {StatusKind::Complete, duringFileCheck ? "File check finished. Ready to play."
                                                      : "The game is up to date. Ready to play."};
    }
    return {StatusKind::Unknown, "Status: " + printable(toUtf8(word))};
}

}  // namespace console_ui
