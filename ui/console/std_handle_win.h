// The Windows handle behind one of the UI's descriptors (0, 1 and 2 are the process's
// standard handles, which a program without a console may not have).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace console_ui {

// INVALID_HANDLE_VALUE when there is none.
HANDLE handleOf(int fd);
// True for a console's input or screen buffer (not for a pipe, a file or nothing).
bool isConsole(HANDLE handle);
// UTF-8 as UTF-16; invalid sequences become U+FFFD.
std::wstring utf16FromUtf8(std::string_view utf8);
// UTF-16 as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::wstring_view utf16);
// The system's words for an error code, with the code: "Access denied (error 5)".
std::string systemErrorText(DWORD error);
// Writes all of `text` to a console screen buffer.
bool writeConsoleText(HANDLE console, std::wstring_view text);

}  // namespace console_ui
