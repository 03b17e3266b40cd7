// The launcher hands its narrow log lines over in the process's ANSI code page; the UI
// keeps every text as UTF-8.
#pragma once

#include <string>

namespace console_ui {

// `line` as UTF-8. The same line where that code page is UTF-8 (POSIX, or a Windows that
// honours the launcher's manifest); a line that is no valid text there stays as it came.
std::string utf8FromLauncherLine(std::string line);

}  // namespace console_ui
