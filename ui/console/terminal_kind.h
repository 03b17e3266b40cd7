// Whether the terminal can show the screen: the screen moves the cursor and colours its
// rows with ANSI sequences, which a dumb terminal prints as junk. The terminal's own
// description (its compiled terminfo entry) says what it can do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console/ui_settings.h"

namespace console_ui {

struct TerminfoEntry {
    int colors = -1;             // -1: the entry names no colours
    bool cursorAddress = false;  // it can move the cursor to a row and column (cup)
};

// Reads the entry for `term` from the first directory that holds it (dir/x/name, or
// dir/78/name as some systems lay them out); nothing when no directory holds a valid one.
std::optional<TerminfoEntry> readTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories);

// Where terminfo entries are looked for: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then the
// system's folders.
std::vector<std::string> terminfoDirectories(const EnvironmentLookup& lookup);

// Why the screen cannot be drawn ("TERM=dumb", ...); empty when it can. A terminal
// without an entry is taken to understand ANSI sequences, as nearly all do. Without
// `termNamesTerminal` (a Windows console, drawn through its own calls whatever TERM says)
// it always can. NO_COLOR asks for no colour, not for no screen: it is no reason.
std::string plainLinesReason(const UiSettings& settings,
                             const std::vector<std::string>& directories,
                             bool termNamesTerminal = true);

}  // namespace console_ui
