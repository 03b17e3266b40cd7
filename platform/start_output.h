// Where the launcher's own words go before a UI library shows anything: --help, --version
// and the refusals of a start.
#pragma once

#include <string>

namespace platform {

// Makes standard input, output and error reach the console of whoever started the
// process. Nothing happens where a program always has them (POSIX), or when they were
// handed over (a pipe, a file, a console already attached). A windowed Windows program
// has no console of its own: started from a console (cmd, PowerShell) it attaches to its
// parent's and binds the missing handles and the C run-time's streams to it; started
// from Explorer there is no parent console and nothing changes. Call it first in main.
void reachParentConsole();

// A start refused before any UI exists, `text` being one line without its line end. It
// goes to standard error; on Windows a player who started the launcher from Explorer
// sees no such stream, so it is also shown in a message box, unless a program reads
// the launcher's standard error (a pipe or a file), which cannot press its button.
// Returns once the box is closed.
void showStartProblem(const std::string& text);

// Text asked for (--help, --version), on standard output; false when it could not be
// written.
bool showStartText(const std::string& text);

}  // namespace platform
