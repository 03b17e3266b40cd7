/*
 * Starts a program from the test executable's folder with CreateProcessW, its standard output on a
 * pipe and its other two standard handles on NUL. The child gets an environment block merged from
 * the test's own variables and the caller's. Output is read to its end before the exit code is
 * asked for; when the pipe or the process cannot be created, the result keeps empty output and
 * exit code -1.
 */
#include <windows.h>

#include <map>

#include "platform/encoding.h"
#include "platform/files.h"
#include "ui/console/tests/child_run.h"

namespace console_ui::test {
namespace {

// The child's environment block: ours, without QUARN_UI_MODE, with `extra` set over it.
// Windows compares names without case and wants the block sorted.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, NoCase> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) {
            const std::wstring entry(at);
            const auto equals = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
            if (equals != std::wstring::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    // Removed before `extra` goes in, so a caller can still set it on purpose.
    variables.erase(L"QUARN_UI_MODE");
    for (const std::string& entry : extra) {
        const std::wstring wide = platform::wideFromNarrow(entry);
        const auto equals = wide.find(L'=');
        variables[wide.substr(0, equals)] = wide.substr(equals + 1);
    }
    // Each entry ends in a null and one more null closes the block: A=1 and B=2 give A=1\0B=2\0\0.
    std::wstring out;
    for (const auto& [name, value] : variables) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

}  // namespace

ChildRun runBesideTest(const std::string& name, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory,
                       const std::vector<std::string>& environment) {
    ChildRun run;
    // Both pipe ends start out inheritable; the read end is then taken back, as only the write end
    // belongs in the child.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = null;
    // Arguments of the tests hold no quotes or backslashes before a quote.
    std::wstring command = L"\"" + platform::executableDirectory() + L"\\" +
                           platform::wideFromNarrow(name) + L".exe\"";
    for (const std::string& argument : arguments)
        command += L" \"" + platform::wideFromNarrow(argument) + L"\"";
    std::wstring block = environmentBlock(environment);
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the quoted first part of the
    // command line, a buffer CreateProcessW may write to.
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(),
                                          directory.c_str(), &startup, &process);
    ::CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // ReadFile fails once the last write handle is closed, so the parent had to close its own
        // copy first.
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.output.append(buffer, got);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        // A program that returns -1 gives 0xFFFFFFFF here, and the mask makes it 255, as on POSIX.
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code))
            run.exitCode = static_cast<int>(code & 0xFF);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    return run;
}

}  // namespace console_ui::test
