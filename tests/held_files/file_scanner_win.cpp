// Looks at every file written below a folder the way a virus scanner does: each new or
// changed file is opened and held for a moment, then let go. Runs until its standard
// input ends, then prints how many files it held.
//   file_scanner FOLDER HOLD_MS none|read
// "none" shares nothing while holding a file, "read" shares reading only.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable wake;
std::deque<std::wstring> queue;  // files to look at, oldest first, each once
std::atomic<long> held{0};

// Opens the file as soon as its writer lets go (for at most a second), as a scanner
// does that looks at a file when it is closed, and holds it.
void look(const std::wstring& path, DWORD share, DWORD holdMs) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100; ++tries) {
        file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(10);
    }
    if (file == INVALID_HANDLE_VALUE) return;  // gone, or a folder
    ++held;
    Sleep(holdMs);
    CloseHandle(file);
}

void scanFiles(DWORD share, DWORD holdMs) {
    for (;;) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [] { return !queue.empty(); });
        const std::wstring path = queue.front();
        queue.pop_front();
        lock.unlock();
        look(path, share, holdMs);
    }
}

std::set<std::wstring> watched;  // folders with a watcher of their own

void watch(std::wstring folder);

// Watches `folder` and, once, each folder below it: Wine reports the changes of a
// folder's own entries only, not those of its whole tree.
void watchTree(const std::wstring& folder) {
    {
        std::lock_guard lock(mutex);
        if (!watched.insert(folder).second) return;
    }
    std::thread(watch, folder).detach();
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            watchTree(folder + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void watch(std::wstring folder) {
    const HANDLE directory = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return;
    alignas(DWORD) char buffer[16 * 1024];
    constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
    DWORD got = 0;
    while (ReadDirectoryChangesW(directory, buffer, sizeof buffer, FALSE, kChanges, &got, nullptr,
                                 nullptr)) {
        for (DWORD at = 0; got > 0;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
            if (change->Action != FILE_ACTION_REMOVED &&
                change->Action != FILE_ACTION_RENAMED_OLD_NAME) {
                const std::wstring path =
                    folder + L"\\" +
                    std::wstring(change->FileName, change->FileNameLength / sizeof(wchar_t));
                const DWORD attributes = GetFileAttributesW(path.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    watchTree(path);
                } else {
                    std::lock_guard lock(mutex);
                    bool queued = false;
                    for (const std::wstring& waiting : queue) queued = queued || waiting == path;
                    if (!queued) queue.push_back(path);
                    wake.notify_one();
                }
            }
            if (change->NextEntryOffset == 0) break;
            at += change->NextEntryOffset;
        }
    }
    CloseHandle(directory);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 4) {
        std::fputs("usage: file_scanner FOLDER HOLD_MS none|read\n", stderr);
        return 2;
    }
    const DWORD share = std::wcscmp(argv[3], L"read") == 0 ? FILE_SHARE_READ : 0;
    const auto holdMs = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    std::thread(scanFiles, share, holdMs).detach();
    const std::wstring root = argv[1];
    if (!(GetFileAttributesW(root.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("failed %lu\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    watchTree(root);
    Sleep(200);  // the watchers are in place
    std::puts("watching");
    std::fflush(stdout);
    char input[256];
    DWORD got = 0;
    const HANDLE stdinHandle = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(stdinHandle, input, sizeof input, &got, nullptr) && got > 0) {
    }
    std::lock_guard lock(mutex);
    std::printf("held %ld\n", held.load());
    std::fflush(stdout);
    ExitProcess(0);
}
