#include <windows.h>

#include <cstdio>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/system_error_text_win.h"

namespace platform {

std::string_view Module::packageFolder() {
    return "";
}

std::string Module::fileNameFor(std::wstring_view name) {
    return narrowFromWide(name);  // Windows loads a module by the name it is given
}

namespace {

// A plain array, not a std::string: the thread-local objects of mingw-w64 programs live
// in memory its emulated TLS frees at a thread's end, at times before a destructor
// registered for them runs, which then reads freed memory (a crash at thread exit).
thread_local char loadError[512];

void setLoadError(const std::string& text) {
    std::snprintf(loadError, sizeof loadError, "%s", text.c_str());
}

void noteLoadError(DWORD error) {
    const std::string text = narrowFromWide(systemErrorText(error));
    setLoadError(text.empty() ? "error " + std::to_string(error) : text);
}

}  // namespace

std::string Module::lastLoadError() {
    return loadError;
}

Module Module::load(std::wstring_view name) {
    setLoadError("");
    const std::wstring file(name);
    if (file.empty() || file.find_first_of(L"/\\:") != std::wstring::npos) {
        setLoadError("not a module name");
        return Module(nullptr);
    }
    // Beside the executable first, by its full path, so that the module's own
    // dependencies are looked for in its folder too; then the system's search order
    // for the bare name, as LoadLibraryW("UI.dll") has it.
    const std::wstring directory = executableDirectory();
    DWORD besideError = 0;
    if (!directory.empty()) {
        const std::wstring beside = directory + L"\\" + file;
        if (HMODULE handle =
                LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
            return Module(handle);
        }
        const DWORD error = GetLastError();
        // One that is there but does not load says more than the search that follows.
        if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) besideError = error;
    }
    HMODULE handle = LoadLibraryW(file.c_str());
    if (!handle) noteLoadError(besideError != 0 ? besideError : GetLastError());
    return Module(handle);
}

void* Module::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform
