// Conversion between the launcher's wide strings and the platform's narrow encoding.
//
// The narrow form is what the system hands to C libraries (file paths, log lines,
// check values). On POSIX it is UTF-8, whatever the locale says.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whole-string conversions. An empty input, or one that cannot be converted
// (invalid UTF-8, a code point outside Unicode, a lone surrogate), gives an empty result.
std::string narrowFromWide(std::wstring_view wide);
std::wstring wideFromNarrow(std::string_view narrow);

// Appends the narrow form of `wide` to `out`, reusing its storage. False, with `out`
// as it was, when `wide` cannot be converted.
[[nodiscard]] bool appendNarrow(std::wstring_view wide, std::string& out);

// Code pages by their Windows numbers; this one is UTF-8.
inline constexpr unsigned kUtf8CodePage = 65001;

// The system's ANSI code page. On Windows that of the system locale: a program whose
// manifest makes its own code page UTF-8 no longer learns it from GetACP. On POSIX,
// which has no such code page, the narrow encoding: UTF-8.
unsigned systemAnsiCodePage();

// `text` in the code page numbered `codePage` as a wide string. Empty when it is not
// valid text in that code page, or the code page is not known here.
std::wstring wideFromCodePage(std::string_view text, unsigned codePage);

}  // namespace platform
