// Single values from INI-style profile files, read with the lenient rules of a
// profile reader (unlike the strict configuration readers): section and key names
// match in any letter case, the first match wins, blanks around names and values are
// trimmed, and lines without "=" are skipped.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The value of `key` in `section` of the file at `path`, or `fallback` when the file,
// the section or the key is missing. A value longer than `capacity` - 1 characters is
// cut to that length, as a fixed buffer of `capacity` characters would hold it.
std::wstring readProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback,
                               std::size_t capacity);

}  // namespace platform
