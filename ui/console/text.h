// Text helpers of the console UI: everything the launcher hands us is shown on a
// terminal or written to a log, so it is made printable first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console_ui {

// Wide text (UTF-32 on POSIX, UTF-16 on Windows) as UTF-8; unpaired or out-of-range values become
// '?'.
std::string toUtf8(std::wstring_view wide);

// Makes outside text safe to print: invalid UTF-8 and control characters (C0, DEL, C1,
// which could move the cursor or rewrite the terminal) become '?'; a tab becomes a blank.
std::string printable(std::string_view utf8);

// Columns a printable UTF-8 text takes, by the system's wcwidth: wide East Asian
// characters count two, combining marks (Thai vowel and tone marks, say) none.
std::size_t displayWidth(std::string_view utf8);

// Cuts a printable UTF-8 text to at most `columns` columns, ending in "..." when it was cut.
std::string fitToWidth(std::string_view utf8, std::size_t columns);

// Breaks a printable UTF-8 text into lines of at most `columns` columns, at blanks where
// it can and inside a word longer than a line; nothing is cut off. The blanks at a break
// go. At least one line, empty for an empty text.
std::vector<std::string> wrapToWidth(std::string_view utf8, std::size_t columns);

// Pads (or cuts) to exactly `columns` columns.
std::string padToWidth(std::string_view utf8, std::size_t columns);

}  // namespace console_ui
