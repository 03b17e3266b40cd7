#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/encoding.h"
#include "platform/replace_file.h"
#include "platform/system_error_text_win.h"
#include "platform/system_path_win.h"

namespace platform {
namespace {

bool isDiskFullError(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// A name no other writer in this or another process uses at the same time.
HANDLE createTemporary(const std::wstring& path, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = systemPath(path + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(counter.fetch_add(1)));
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

}  // namespace

bool replaceFileContent(const std::wstring& plainPath, std::string_view content,
                        WriteFailure* failure) {
    const std::wstring path = systemPath(plainPath);
    const auto failed = [failure](DWORD reason) {
        if (failure) {
            failure->diskFull = isDiskFullError(reason);
            failure->reason = narrowFromWide(systemErrorText(reason));
        }
        return false;
    };
    if (path.empty()) return failed(ERROR_INVALID_NAME);
    std::wstring temporary;
    const HANDLE file = createTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) return failed(GetLastError());
    bool written = writeAll(file, content) && FlushFileBuffers(file);
    DWORD reason = GetLastError();
    CloseHandle(file);
    // A directory at the path is not replaced by a file, whatever the move would do.
    // Windows would call it "access denied"; the C run-time's words name the cause, as
    // they do on POSIX.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (written && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(temporary.c_str());
        if (failure) *failure = {false, std::generic_category().message(EISDIR)};
        return false;
    }
    if (written && !MoveFileExW(temporary.c_str(), path.c_str(), kReplace)) {
        written = false;
        reason = GetLastError();
    }
    if (!written) {
        DeleteFileW(temporary.c_str());
        return failed(reason);
    }
    return true;
}

bool moveFileOver(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    return MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), kReplace) != 0;
}

bool renameFileOver(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    return MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace platform
