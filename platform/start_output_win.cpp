#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/encoding.h"
#include "platform/start_output.h"

namespace platform {
namespace {

bool missing(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return !missing(handle) && GetConsoleMode(handle, &mode) != 0;
}

bool attachedToAConsole() {
    DWORD processes[1];
    return GetConsoleProcessList(processes, 1) != 0;
}

// One standard handle and its C run-time descriptor on the console just attached, where
// the process started without them: the run-time set its descriptors up before main, and
// found none.
void bindToConsole(DWORD which, const wchar_t* device, FILE* stream, int descriptor, int flags) {
    if (missing(GetStdHandle(which))) {
        HANDLE handle =
            CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        SetStdHandle(which, handle);
    }
    if (_fileno(stream) >= 0 && _get_osfhandle(_fileno(stream)) >= 0) return;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return;
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(copy), flags);
    if (opened < 0) {
        CloseHandle(copy);
        return;
    }
    if (opened != descriptor) {
        _dup2(opened, descriptor);
        _close(opened);
    }
    // The run-time marks a stream without a handle by a descriptor of -2, and will not
    // reopen it (freopen fails on it): the stream is pointed at its descriptor again.
    stream->_file = descriptor;
}

// A program reads what the launcher writes there (a pipe or a file): a box would wait
// for a button nobody presses.
bool readByAProgram(HANDLE handle) {
    if (missing(handle)) return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

// A console takes UTF-16 text; narrow text would go through its own code page.
bool writeLine(DWORD which, FILE* stream, const std::string& text) {
    HANDLE handle = GetStdHandle(which);
    if (isConsole(handle)) {
        const std::wstring wide = wideFromNarrow(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    std::fputs(text.c_str(), stream);
    return std::fflush(stream) == 0;
}

std::wstring programName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring whole(path, length < MAX_PATH ? length : 0);
    const auto slash = whole.find_last_of(L"\\/");
    return slash == std::wstring::npos ? whole : whole.substr(slash + 1);
}

}  // namespace

void reachParentConsole() {
    if (!missing(GetStdHandle(STD_OUTPUT_HANDLE)) && !missing(GetStdHandle(STD_ERROR_HANDLE)))
        return;
    if (!attachedToAConsole() && !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    bindToConsole(STD_INPUT_HANDLE, L"CONIN$", stdin, 0, _O_RDONLY | _O_TEXT);
    bindToConsole(STD_OUTPUT_HANDLE, L"CONOUT$", stdout, 1, _O_TEXT);
    bindToConsole(STD_ERROR_HANDLE, L"CONOUT$", stderr, 2, _O_TEXT);
}

void showStartProblem(const std::string& text) {
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (!missing(errors)) writeLine(STD_ERROR_HANDLE, stderr, text + "\n");
    if (readByAProgram(errors)) return;
    const std::wstring title = programName();
    MessageBoxW(nullptr, wideFromNarrow(text).c_str(), title.empty() ? nullptr : title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool showStartText(const std::string& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!missing(output)) return writeLine(STD_OUTPUT_HANDLE, stdout, text);
    // Nowhere to print it (started from Explorer): the box is the only way to show it.
    const std::wstring title = programName();
    MessageBoxW(nullptr, wideFromNarrow(text).c_str(), title.empty() ? nullptr : title.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return true;
}

}  // namespace platform
