// A stand-in game client for tests under Windows: records how it was started and ends.
//
//   RECORDING_CLIENT_LOG=path   file written (whole, in one move) in UTF-8 with the lines
//       cmdline <the command line as the system handed it over>
//       argv0 <argv[0]>
//       arg <argv[i]>           one per argument, in order, split the system's way
//       cwd <working directory>
//       errormode <the process's error mode, in hexadecimal>
#include <windows.h>
// The shell's declarations need the base definitions above.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    wchar_t log[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"RECORDING_CLIENT_LOG", log, MAX_PATH) == 0) return 2;
    wchar_t cwd[MAX_PATH] = {};
    if (GetCurrentDirectoryW(MAX_PATH, cwd) == 0) return 3;

    const std::wstring commandLine = GetCommandLineW();
    std::string text = "cmdline " + utf8(commandLine) + "\n";
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    for (int i = 0; argv && i < argc; ++i) {
        text += (i == 0 ? "argv0 " : "arg ") + utf8(argv[i]) + "\n";
    }
    LocalFree(argv);
    text += "cwd " + utf8(cwd) + "\n";
    char mode[16];
    wsprintfA(mode, "%X", GetErrorMode());
    text += "errormode " + std::string(mode) + "\n";

    const std::wstring temporary = std::wstring(log) + L".tmp";
    const HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    const bool whole =
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(out);
    if (!whole) return 5;
    return MoveFileExW(temporary.c_str(), log, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
