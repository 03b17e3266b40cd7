// Wide and narrow text. The narrow form is the platform's narrow encoding (UTF-8 on
// POSIX): what log lines, check values and paths handed to C libraries use.
#pragma once

#include <string>

namespace common {

// Whole-string conversions; an empty or unconvertible input gives an empty result.
std::string toNarrow(const std::wstring& wide);
std::wstring toWide(const std::string& narrow);

}  // namespace common
