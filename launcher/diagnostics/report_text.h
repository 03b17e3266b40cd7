// Report text as it is written to files: UTF-16LE without byte-order mark.
#pragma once

#include <cstddef>
#include <string>

namespace diagnostics {

// Encodes `length` wide characters as UTF-16LE into `out` (room for 4 bytes per
// character); returns the number of bytes. Characters outside Unicode become U+FFFD.
std::size_t EncodeUtf16Le(const wchar_t* text, std::size_t length, unsigned char* out);

std::string Utf16LeBytes(const std::wstring& text);

}  // namespace diagnostics
