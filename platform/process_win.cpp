#include <windows.h>
// The process snapshot's declarations need the base definitions above.
#include <sddl.h>
#include <tlhelp32.h>

#include <memory>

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

std::wstring ownerOf(DWORD id) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    return process ? ownerOfProcess(process.get()) : L"";
}

// Base name of the image the process runs now.
std::wstring imageNameOf(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(process, 0, path, &length)) return L"";
    const std::wstring full(path, length);
    const auto slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

class SnapshotTable final : public ProcessTable {
public:
    std::uint32_t currentProcessId() const override { return GetCurrentProcessId(); }

    std::wstring currentUser() const override { return ownerOfProcess(GetCurrentProcess()); }

    std::optional<std::vector<ProcessInfo>> snapshot() const override {
        Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (snapshot.get() == INVALID_HANDLE_VALUE) return std::nullopt;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!Process32FirstW(snapshot.get(), &entry)) return std::nullopt;
        std::vector<ProcessInfo> processes;
        do {
            if (entry.th32ProcessID == 0) continue;  // the idle process
            processes.push_back(
                {entry.th32ProcessID, entry.szExeFile, ownerOf(entry.th32ProcessID)});
        } while (Process32NextW(snapshot.get(), &entry));
        return processes;
    }

    // The handle holds on to the process that has the id now; it is ended only when it
    // still runs the same image for the same user as in the snapshot.
    bool terminate(const ProcessInfo& process) override {
        Handle handle(
            OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id));
        if (!handle) return false;
        const std::wstring owner = ownerOfProcess(handle.get());
        if (owner.empty() || owner != process.owner ||
            imageNameOf(handle.get()) != process.executableName) {
            return false;
        }
        return TerminateProcess(handle.get(), 0) != 0;
    }
};

}  // namespace

ProcessTable& systemProcessTable() {
    static SnapshotTable table;
    return table;
}

std::wstring_view launcherExecutableName() {
    return L"launcher.exe";
}

}  // namespace platform
