// Conversion between the launcher's wide strings and its narrow encoding.
//
// The narrow form is what the launcher hands to C libraries (file paths for libtorrent,
// log lines, check values). It is UTF-8 on every system, whatever the locale or the
// process's ANSI code page says; file names reach Windows itself only as UTF-16.
#pragma once

#include <optional>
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

// The two contracts with run-time libraries (the UI library's narrow log lines, the
// archive library's paths) speak the process's ANSI code page instead. True when that
// is UTF-8: always on POSIX, and on a Windows that honours the programs' manifest.
bool processCodePageIsUtf8();

// `narrow` in the process's ANSI code page; nullopt when that code page cannot hold it
// (or it is no valid UTF-8). Itself when the code page is UTF-8.
std::optional<std::string> ansiFromNarrow(std::string_view narrow);

// And the other way: text in the process's ANSI code page (the C run-time's argv) as a
// wide string; empty when it is no valid text there.
std::wstring wideFromAnsi(std::string_view ansi);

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
