/*
 * Does the appends and time stamps through Win32 calls. The first append that can open the file
 * keeps the handle for later ones, whatever path they name, and the destructor closes it.
 */
#include <windows.h>

#include <cstdio>

#include "ui/console/append_file.h"
#include "ui/console/std_handle_win.h"

namespace console_ui {
AppendFile::~AppendFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendFile::append(const std::string& path, std::string_view data, std::string& why) {
    if (handle_ == -1) {
        // Wide: the installation folder may hold any letter, whatever the code page.
        // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND does.
        HANDLE file = ::CreateFileW(utf16FromUtf8(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // INVALID_HANDLE_VALUE is -1 as an integer, the same value that marks handle_ as not open.
        // Returning before the assignment leaves the next call free to try again.
        if (file == INVALID_HANDLE_VALUE) {
            why = systemErrorText(::GetLastError());
            return false;
        }
        handle_ = reinterpret_cast<std::intptr_t>(file);
    }
    DWORD written = 0;
    if (::WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), static_cast<DWORD>(data.size()),
                    &written, nullptr) &&
        written == data.size())
        return true;
    why = systemErrorText(::GetLastError());
    return false;
}

std::string localTimeStamp() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32];
    // Four digits for the year give 20 characters and the terminating zero, which fits the 32
    // bytes.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

}  // namespace console_ui
