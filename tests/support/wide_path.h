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

// A path from the platform's narrow text (UTF-8 on both systems). A path built from a
// plain std::string takes its bytes one by one as letters on this Windows standard
// library; a u8string is decoded.
inline std::filesystem::path pathFromNarrow(const std::string& narrow) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(narrow.data()), narrow.size()));
}
inline std::filesystem::path pathFromWide(const std::wstring& wide) {
    return pathFromNarrow(platform::narrowFromWide(wide));
}
