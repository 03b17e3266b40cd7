#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "archive/tests/extract_test_host.h"

namespace extract_test {

namespace {

namespace fs = std::filesystem;

// Wine's own exports for its two kinds of path; both hand back memory of the process
// heap.
using UnixNameOf = char*(CDECL*)(LPCWSTR);
using DosNameOf = WCHAR*(CDECL*)(LPCSTR);

template <typename Function>
Function wineExport(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring dosPathOf(const std::string& unixPath) {
    const auto dosName = wineExport<DosNameOf>("wine_get_dos_file_name");
    WCHAR* name = dosName ? dosName(unixPath.c_str()) : nullptr;
    if (!name) {
        return {};
    }
    std::wstring path(name);
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

// Quoted for the shell: '...' with each ' spelled '\''.
std::string shellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::wstring wideFromUtf8(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

}  // namespace

// Wine starts a Unix program without a process handle to wait on (Windows would hand
// one back), so the program runs inside a shell script that writes its exit code to a
// file when it ends, and the test waits for that file.
bool runTool(const std::vector<std::string>& arguments, const fs::path& directory) {
    static int runs = 0;  // the tests start their tools from one thread
    // Beside the temporary files, not in the directory, which may be what zip packs.
    const fs::path script =
        fs::temp_directory_path() / ("quarn-tool-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(++runs) + ".sh");
    const fs::path done = fs::path(script).replace_extension(".done");
    {
        std::ofstream out(script, std::ios::binary);
        out << "PATH=\"${PATH:+$PATH:}/usr/local/bin:/usr/bin:/bin\"; export PATH\n"
            << "cd " << shellWord(toolPath(directory)) << " &&";
        for (const std::string& argument : arguments) {
            out << ' ' << shellWord(argument);
        }
        const std::string part = shellWord(toolPath(done) + ".part");
        out << "\necho $? > " << part << "\nmv " << part << ' ' << shellWord(toolPath(done))
            << '\n';
    }
    const std::wstring shell = dosPathOf("/bin/sh");
    // Wine splits the command line into the Unix program's arguments by the Windows rules.
    std::wstring commandLine = L"sh \"" + wideFromUtf8(toolPath(script)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (shell.empty() || !CreateProcessW(shell.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                         0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string code;
    std::ifstream(done) >> code;
    std::error_code ignored;
    fs::remove(script, ignored);
    fs::remove(done, ignored);
    return code == "0";
}

std::string toolPath(const fs::path& path) {
    const auto unixName = wineExport<UnixNameOf>("wine_get_unix_file_name");
    char* name = unixName ? unixName(fs::absolute(path).c_str()) : nullptr;
    if (!name) {
        return path.string();
    }
    std::string unixPath(name);
    HeapFree(GetProcessHeap(), 0, name);
    return unixPath;
}

bool namesIgnoreCase() {
    return true;
}

bool isReadOnly(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void allowWritingBelow(const fs::path& root) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace extract_test
