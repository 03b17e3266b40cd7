/*
 * Appends time-stamped lines to one file that it opens at the first append and keeps open until
 * destruction. A mutex guards the handle and the failure flag, so threads take turns. The first
 * failure sets the flag for good: that call returns the message for the player, and later ones
 * return at once without trying the file.
 */
#include "ui/win32/log_file.h"

#include <windows.h>

#include <cstdio>

#include "ui/win32/utf16.h"

namespace window_ui {
namespace {

std::string timeStamp() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

// The system's own sentence for an error code, without its line end.
std::string describeError(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no sentence for still gives something to report: 1234 becomes "error
    // 1234".
    std::wstring wide = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
        wide.pop_back();
    // Two passes: the first conversion only returns the number of UTF-8 bytes, the second fills a
    // string of that size.
    std::string out(
        static_cast<std::size_t>(::WideCharToMultiByte(
            CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr)),
        '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

}  // namespace

LogFile::~LogFile() {
    if (file_) ::CloseHandle(file_);
}

bool LogFile::failed() {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string LogFile::append(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (failed_) return {};
    if (!file_) {
        // Append-only access: every write lands at the end, even beside another writer
        // (the console of another launcher), so lines stay whole.
        HANDLE file = ::CreateFileW(toUtf16(path_).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) file_ = file;
    }
    // Matters only when the open above failed; a failed write replaces it below.
    DWORD error = ::GetLastError();
    if (file_) {
        const std::string text = timeStamp() + std::string(line) + "\n";
        DWORD written = 0;
        // A short write counts as a failure too, since it leaves a broken line in the file.
        if (::WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size())
            return {};
        error = ::GetLastError();
    }
    failed_ = true;
    return "The log file " + path_ + " cannot be written (" + describeError(error) +
           "); log lines are shown here only.";
}

}  // namespace window_ui
