#include <windows.h>
// The process snapshot's declarations need the base definitions above.
#include <sddl.h>
#include <tlhelp32.h>

#include <memory>
#include <vector>

#include "platform/end_request_win.h"
#include "platform/process.h"

namespace platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The security identifier of the user a process runs for, as text ("S-1-5-21-...").
std::wstring ownerOfProcess(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return L"";
    Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0) return L"";
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(rawToken, TokenUser, buffer.get(), size, &size)) return L"";
    wchar_t* text = nullptr;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) return L"";
    std::wstring owner(text);
    LocalFree(text);
    return owner;
}

// Full path of the image the process runs now; empty when it cannot be asked.
std::wstring imagePathOf(HANDLE process) {
    std::vector<wchar_t> path(32768);
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return L"";
    return {path.data(), length};
}

// Whether the process behind `handle` is still the one the snapshot described.
bool isSameProcess(HANDLE handle, const ProcessInfo& expected) {
    const std::wstring owner = ownerOfProcess(handle);
    return !owner.empty() && owner == expected.owner &&
           sameExecutable({imagePathOf(handle), {}}, expected.executable);
}

Handle openChecked(const ProcessInfo& process, DWORD access) {
    Handle handle(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id));
    if (!handle || !isSameProcess(handle.get(), process)) return nullptr;
    return handle;
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId) search->windows.push_back(window);
    return TRUE;
}

class SnapshotTable final : public ProcessTable {
public:
    std::uint32_t currentProcessId() const override { return GetCurrentProcessId(); }

    std::wstring currentUser() const override { return ownerOfProcess(GetCurrentProcess()); }

    ExecutableFile ownExecutable() const override { return {imagePathOf(GetCurrentProcess()), {}}; }

    // Another process's folder is not told on Windows: there each installation has its
    // own launcher.exe, so the executable alone names the installation.
    std::wstring ownFolder() const override { return L""; }

    std::optional<std::vector<ProcessInfo>> snapshot() const override {
        Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (snapshot.get() == INVALID_HANDLE_VALUE) return std::nullopt;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!Process32FirstW(snapshot.get(), &entry)) return std::nullopt;
        std::vector<ProcessInfo> processes;
        do {
            if (entry.th32ProcessID == 0) continue;  // the idle process
            ProcessInfo info{entry.th32ProcessID, entry.szExeFile, L"", {}, {}};
            Handle process(
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
            if (process) {
                info.owner = ownerOfProcess(process.get());
                info.executable.path = imagePathOf(process.get());
            }
            processes.push_back(std::move(info));
        } while (Process32NextW(snapshot.get(), &entry));
        return processes;
    }

    // A close request, as the user closing its windows would make: the launcher's UI
    // ends its message loop and the launcher shuts down in order. A launcher without a
    // top-level window (a console UI) is asked through its end-request event instead.
    bool askToEnd(const ProcessInfo& process) override {
        if (!openChecked(process, 0)) return false;
        WindowSearch search{process.id, {}};
        EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
        bool asked = false;
        for (HWND window : search.windows) {
            if (PostMessageW(window, WM_CLOSE, 0, 0)) asked = true;
        }
        if (asked) return true;
        const Handle request(
            OpenEventW(EVENT_MODIFY_STATE, FALSE, endRequestEventName(process.id).c_str()));
        return request && SetEvent(request.get()) != 0;
    }

    bool terminate(const ProcessInfo& process) override {
        const Handle handle = openChecked(process, PROCESS_TERMINATE);
        return handle && TerminateProcess(handle.get(), 0) != 0;
    }

    bool stillRunning(const ProcessInfo& process) const override {
        const Handle handle = openChecked(process, SYNCHRONIZE);
        return handle && WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT;
    }
};

}  // namespace

bool sameExecutable(const ExecutableFile& a, const ExecutableFile& b) {
    if (a.path.empty() || b.path.empty()) return false;
    return CompareStringOrdinal(a.path.c_str(), static_cast<int>(a.path.size()), b.path.c_str(),
                                static_cast<int>(b.path.size()), TRUE) == CSTR_EQUAL;
}

ProcessTable& systemProcessTable() {
    static SnapshotTable table;
    return table;
}

std::wstring_view launcherExecutableName() {
    return L"launcher.exe";
}

}  // namespace platform
