#include <windows.h>

#include <vector>

#include "platform/profile.h"

namespace platform {

// The system's profile reader: names in any letter case, the first match wins, blanks
// trimmed, lines without "=" skipped. Text is read in the ANSI code page (or UTF-16
// with its byte-order mark).
std::wstring readProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback,
                               std::size_t capacity) {
    // A path that is no regular file counts as missing; the system would look for a
    // relative name in the Windows folder, which is never what is meant.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return fallback;
    }
    if (capacity == 0) return {};
    std::vector<wchar_t> buffer(capacity, L'\0');
    const DWORD length =
        GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                 static_cast<DWORD>(capacity), path.c_str());
    return std::wstring(buffer.data(), length);
}

}  // namespace platform
