// The conversions the Windows files of the library need: entry paths arrive as UTF-8,
// the host's paths in the ANSI code page, and the Windows calls take UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "contracts/archive_contract.h"

namespace unpack {

// Whole-string conversions; an input that cannot be converted gives an empty result.
inline std::wstring wideFrom(std::string_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

inline std::wstring wideFromUtf8(std::string_view text) {
    return wideFrom(text, CP_UTF8);
}

// Paths the host hands in (ExtractParams) are in its narrow encoding, the ANSI code page,
// or UTF-8 after the mark that says so (the library announces kArchiveUtf8Paths).
inline std::wstring wideFromHost(std::string_view text) {
    constexpr std::string_view kMark = kUtf8PathMark;
    if (text.substr(0, kMark.size()) == kMark) {
        return wideFrom(text.substr(kMark.size()), CP_UTF8);
    }
    return wideFrom(text, CP_ACP);
}

inline std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text.data(), length,
                        nullptr, nullptr);
    return text;
}

}  // namespace unpack
