// The system's own words for a Windows error code, shared by the Windows files here.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// FormatMessage's text without its line end, or "error N" when it has none.
inline std::wstring systemErrorText(DWORD error) {
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, 512, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
        --length;
    }
    if (length == 0) return L"error " + std::to_wstring(error);
    return std::wstring(buffer, length);
}

}  // namespace platform
