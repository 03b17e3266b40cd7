// Test paths as the launcher's wide strings.
//
// std::filesystem::path::wstring() and a path built from a wide string throw on this
// standard library for any letter outside ASCII, and tests run in folders named with
// such letters. Tests convert through the launcher's own helper, as the launcher does.
#pragma once

#include <filesystem>
#include <string>

#include "platform/encoding.h"

// A path's native text is narrow on POSIX and wide (UTF-16) on Windows.
inline std::wstring wideNative(const std::string& native) {
    return platform::wideFromNarrow(native);
}
inline std::wstring wideNative(const std::wstring& native) {
    return native;
}

inline std::wstring widePath(const std::filesystem::path& path) {
    return wideNative(path.native());
}
