// Starting another program the way the Windows shell does for the launcher.
#pragma once

#include <string>

namespace platform {

// Starts `program` with `parameters` and returns at once, without waiting for it or
// keeping it as a child. `parameters` is split on runs of blanks (spaces and tabs)
// like an unquoted command line; quotes have no meaning. A name without "/" is
// taken from the current directory only, never from a search path, and nothing goes
// through a command interpreter. The program inherits the current directory and the
// environment, but no descriptor beyond standard input, output and error.
// True when the program was started; false when it could not be (missing, not
// executable, no resources).
bool startProgram(const std::wstring& program, const std::wstring& parameters);

}  // namespace platform
