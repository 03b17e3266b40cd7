#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "ui/console/std_handle_win.h"
#include "ui/console/window_face.h"

namespace console_ui {

const char kWindowLibrary[] = "UIWindow.dll";

namespace {

std::atomic<WindowControlsFunction> windowConnector{nullptr};

// The folder this library was loaded from, with its final '\'; empty when unknown.
std::wstring ownFolder() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&openWindowFace), &self))
        return {};
    // Installation paths may be longer than MAX_PATH: grow until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Standard input that someone gave us: a pipe, a file or a device a caller opened, or a
// console that a shell (cmd, PowerShell) shares with us. Explorer starts a console
// program in a console of its own and a windowed one without standard input.
bool inputGivenByCaller() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    if (!isConsole(input)) return ::GetFileType(input) != FILE_TYPE_UNKNOWN;
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) > 1;
}

}  // namespace

FaceRequest probeFace(FaceChoice choice, bool batchAsked) {
    FaceRequest request;
    request.choice = choice;
    request.displayPresent = true;  // a Windows session has its desktop
    request.onTerminal = inputGivenByCaller();
    request.batchAsked = batchAsked;
    return request;
}

namespace {

bool missing(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// A standard handle and the C run-time's descriptor of it on the console just attached,
// where the process had none: the run-time set its descriptors up before main.
void openStandard(DWORD which, const wchar_t* device, FILE* stream, int descriptor, int flags) {
    if (missing(which)) {
        HANDLE handle =
            ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        ::SetStdHandle(which, handle);
    }
    if (::_fileno(stream) >= 0 && ::_get_osfhandle(::_fileno(stream)) >= 0) return;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(which), ::GetCurrentProcess(),
                           &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), flags);
    if (opened < 0) {
        ::CloseHandle(copy);
        return;
    }
    if (opened != descriptor) {
        ::_dup2(opened, descriptor);
        ::_close(opened);
    }
    // The run-time marks a stream without a handle by a descriptor of -2, and will not
    // reopen it (freopen fails on it): the stream is pointed at its descriptor again.
    stream->_file = descriptor;
}

}  // namespace

ConsoleOpened openConsoleIfNone() {
    if (!missing(STD_INPUT_HANDLE) || !missing(STD_OUTPUT_HANDLE)) return ConsoleOpened::No;
    // A windowed launcher started from cmd or PowerShell: the player's own console.
    // Only without one does the player get a console window of its own.
    ConsoleOpened opened = ConsoleOpened::Parents;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!::AllocConsole()) return ConsoleOpened::No;
        opened = ConsoleOpened::Own;
    }
    openStandard(STD_INPUT_HANDLE, L"CONIN$", stdin, 0, _O_RDONLY | _O_TEXT);
    openStandard(STD_OUTPUT_HANDLE, L"CONOUT$", stdout, 1, _O_TEXT);
    openStandard(STD_ERROR_HANDLE, L"CONOUT$", stderr, 2, _O_TEXT);
    return opened;
}

launcherUIInterface* openWindowFace(std::string& problem) {
    // Only beside this library: an installation never picks up a stray copy elsewhere.
    const std::wstring folder = ownFolder();
    if (folder.empty()) {
        problem = "the folder of UI.dll is not known";
        return nullptr;
    }
    const std::wstring path = folder + L"UIWindow.dll";
    // Its own dependencies are looked for beside it too. Never unloaded: the UI object's
    // code lives there.
    HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        problem = utf8FromUtf16(path) + " cannot be loaded: " + systemErrorText(::GetLastError());
        return nullptr;
    }
    auto factory = reinterpret_cast<WindowFactory>(
        reinterpret_cast<void*>(::GetProcAddress(library, kWindowFactory)));
    if (factory == nullptr) {
        problem = utf8FromUtf16(path) + " has no " + kWindowFactory;
        return nullptr;
    }
    launcherUIInterface* ui = factory();
    if (ui == nullptr) {
        problem = "the window could not be opened";
        return nullptr;
    }
    windowConnector.store(reinterpret_cast<WindowControlsFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library, kWindowControlsExport))));
    return ui;
}

WindowControlsFunction windowControlsConnector() {
    return windowConnector.load();
}

}  // namespace console_ui
