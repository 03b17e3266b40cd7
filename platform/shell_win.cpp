#include <windows.h>

#include <algorithm>

#include "platform/shell.h"
#include "platform/system_error_text_win.h"

namespace platform {

// Started as the shell starts a program (no working directory of its own, SW_SHOW), but
// through CreateProcessW with the default error mode: the launcher keeps the system's
// error dialogs to itself (its crash handler reports instead), and a client that
// inherited that would lose its own dialogs.
ProgramStart startProgram(const std::wstring& program, const std::wstring& parameters) {
    if (program.empty()) return {false, systemErrorText(ERROR_FILE_NOT_FOUND)};
    // A bare name would be looked for on the search path; it is meant to be the one in
    // the current directory. The launcher joins its paths with "/": the client gets its
    // own name in Windows' form, as the shell resolves it.
    std::wstring file =
        program.find_first_of(L"\\/:") == std::wstring::npos ? L".\\" + program : program;
    std::replace(file.begin(), file.end(), L'/', L'\\');
    // What the shell hands a program: its quoted name, a blank, the parameters. The
    // blank that ends a start token with nothing after it is left out: it separates
    // nothing, and a client that reads its whole command line would find it.
    const std::wstring given = parameters.substr(0, parameters.find_last_not_of(L" \t") + 1);
    std::wstring commandLine = L"\"" + file + L"\"";
    if (!given.empty()) commandLine += L" " + given;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &started))
        return {false, systemErrorText(GetLastError())};
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {true, {}};
}

}  // namespace platform
