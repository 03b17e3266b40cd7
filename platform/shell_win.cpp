#include <windows.h>
// The shell's declarations need the base definitions above.
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/system_error_text_win.h"

namespace platform {

// The shell's start with the default verb, no working directory (the current one) and
// SW_SHOW. Through the Ex form only to keep the shell from showing a dialog of its own
// when the program is missing, and to learn why it failed.
ProgramStart startProgram(const std::wstring& program, const std::wstring& parameters) {
    if (program.empty()) return {false, systemErrorText(ERROR_FILE_NOT_FOUND)};
    // A bare name would be looked for on the search path and in the registry's
    // application paths; it is meant to be the one in the current directory.
    const std::wstring file =
        program.find_first_of(L"\\/:") == std::wstring::npos ? L".\\" + program : program;
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpFile = file.c_str();
    start.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    start.nShow = SW_SHOW;
    if (ShellExecuteExW(&start)) return {true, {}};
    return {false, systemErrorText(GetLastError())};
}

}  // namespace platform
