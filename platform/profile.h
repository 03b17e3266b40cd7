// Single values from INI-style profile files, read with the lenient rules of a
// profile reader (unlike the strict configuration readers): section and key names
// match in any letter case, the first match wins, blanks around names and values are
// trimmed, and lines without "=" are skipped. Lines are taken apart byte-wise: a byte
// that is not valid narrow text spoils only the name or value it sits in.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The value of `key` in `section` of the file at `path`, or `fallback` when the file,
// the section or the key is missing, or the value is not valid text. Anything there
// that is not a regular file, or cannot be read, counts as a missing file. A value
// longer than `capacity` - 1 characters is cut to that length, as a fixed buffer of
// `capacity` characters would hold it.
std::wstring readProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback,
                               std::size_t capacity);

}  // namespace platform
