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

}  // namespace platform
