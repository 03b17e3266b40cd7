#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "archive/tests/kill_hook.h"

namespace extract_test {

namespace {

using MoveFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);

std::atomic<int> renamesLeft{0};
MoveFunction systemMove = nullptr;

BOOL WINAPI countedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const BOOL moved = systemMove(from, to, flags);
    if (renamesLeft.fetch_sub(1) == 1) {
        TerminateProcess(GetCurrentProcess(), 137);
    }
    return moved;
}

template <typename T>
T* at(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// The library's slot for kernel32's MoveFileExW in its import table.
void** importSlot(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* headers = at<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = at<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(at<const char>(module, library->Name), "kernel32.dll") != 0) {
            continue;
        }
        auto* names = at<IMAGE_THUNK_DATA>(module, library->OriginalFirstThunk);
        auto* slots = at<IMAGE_THUNK_DATA>(module, library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                at<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "MoveFileExW") == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

}  // namespace

bool killAfterRenames(int count, bool) {
    const HMODULE library = GetModuleHandleW(L"AZMain.dll");
    void** slot = library ? importSlot(library) : nullptr;
    DWORD protection = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        return false;
    }
    systemMove = reinterpret_cast<MoveFunction>(*slot);
    renamesLeft = count;
    *slot = reinterpret_cast<void*>(&countedMove);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

bool foldersSwapInOneStep(bool) {
    return false;  // a folder is moved aside before its successor takes the name
}

ChildEnd runChildTest(const std::string& filter, const std::filesystem::path& directory,
                      const std::string& name, const std::string& value) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                               std::wstring(filter.begin(), filter.end());
    const std::wstring variable(name.begin(), name.end());
    SetEnvironmentVariableW(variable.c_str(), std::wstring(value.begin(), value.end()).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, directory.c_str(), &startup, &process);
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    if (!started) {
        return ChildEnd::failed;
    }
    // One small step takes well under a second; a child that hangs fails the test.
    constexpr DWORD kChildLimitMs = 120000;
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, kChildLimitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 137 ? ChildEnd::killed : code == 0 ? ChildEnd::finished : ChildEnd::failed;
}

}  // namespace extract_test
