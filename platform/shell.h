// Starting another program the way the Windows shell does for the launcher.
#pragma once

#include <string>

namespace platform {

// The outcome of a start. A program that could not be started (missing, not
// executable, no resources) comes with the reason in the system's own words, such as
// "No such file or directory" or "Permission denied".
struct ProgramStart {
    bool started = false;
    std::wstring reason;
};

// Starts `program` with `parameters` and returns at once, without waiting for it or
// keeping it as a child. `parameters` is split on runs of blanks (spaces and tabs)
// like an unquoted command line; quotes have no meaning. A name without "/" is
// taken from the current directory only, never from a search path, and nothing goes
// through a command interpreter. The program inherits the current directory and the
// environment, but no descriptor beyond standard input, output and error.
ProgramStart startProgram(const std::wstring& program, const std::wstring& parameters);

}  // namespace platform
