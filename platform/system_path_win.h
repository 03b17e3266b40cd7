// The form of a path the wide file calls take at any length, shared by the Windows
// files here.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The length from which a plain path may be refused: MAX_PATH less the 12 units a
// folder's name must leave for an 8.3 file name in it.
inline constexpr std::size_t kPlainPathUnits = MAX_PATH - 12;

// `path` as the wide calls take it. A long one in the "\\?\" form, which no 260-unit
// limit applies to (a Windows without the long-path setting refuses longer plain paths);
// shorter ones stay as they are. That form is taken literally, and the launcher joins
// names with "/", so the system first makes the path full as it reads a plain one:
// separators, "." and "..". A path it cannot make full, or a device, stays as it is.
inline std::wstring systemPath(const std::wstring& path) {
    if (path.size() < kPlainPathUnits || path.rfind(L"\\\\?\\", 0) == 0) return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    if (full.rfind(L"\\\\.\\", 0) == 0) return path;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace platform
