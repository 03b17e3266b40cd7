// Report text as it is written to files: UTF-16LE without byte-order mark.
#pragma once

#include <cstddef>
#include <string>

namespace diagnostics {

// Encodes `length` wide characters as UTF-16LE into `out` (room for 4 bytes per
// character); returns the number of bytes. A character above U+FFFF becomes its
// surrogate pair, whether it comes as one wide character (UTF-32) or as its pair
// (UTF-16); characters outside Unicode and lone surrogates become U+FFFD.
std::size_t EncodeUtf16Le(const wchar_t* text, std::size_t length, unsigned char* out);

// How many of the first `count` of `length` wide characters can be encoded on their
// own: one less when the last of them is the first half of a pair that goes on past it.
std::size_t WholeCharacters(const wchar_t* text, std::size_t count, std::size_t length);

std::string Utf16LeBytes(const std::wstring& text);

}  // namespace diagnostics
