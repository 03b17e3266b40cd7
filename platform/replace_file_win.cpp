#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/encoding.h"
#include "platform/held_file_win.h"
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
        // Readable by others meanwhile: a scanner looks at it as it is written.
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// A move over `to`, tried again while another program holds either file.
bool moveWhileHeld(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return held_file::retryHeld([&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != 0; },
                                {to.c_str()});
}

// Removes a temporary of ours that a scanner may still be looking at.
void removeTemporary(const std::wstring& temporary) {
    held_file::retryHeld([&] { return DeleteFileW(temporary.c_str()) != 0; }, {temporary.c_str()});
}

// What a failed move over `path` says to the player: a held file is named, as `shown`,
// with what to do.
std::string moveFailureText(DWORD reason, const std::wstring& path, const std::wstring& shown) {
    SetLastError(reason);
    if (held_file::failedHeld({path.c_str()})) return held_file::heldReason(narrowFromWide(shown));
    return narrowFromWide(systemErrorText(reason));
}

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
        removeTemporary(temporary);
        if (failure) *failure = {false, std::generic_category().message(EISDIR)};
        return false;
    }
    if (written && !moveWhileHeld(temporary, path, kReplace)) {
        reason = GetLastError();
        removeTemporary(temporary);
        if (failure) *failure = {isDiskFullError(reason), moveFailureText(reason, path, plainPath)};
        return false;
    }
    if (!written) {
        removeTemporary(temporary);
        return failed(reason);
    }
    return true;
}

namespace {

// errno for the caller of a failed move, as the C run-time would set it, except for a
// file still held by another program: EBUSY (isHeldByOther).
bool moved(bool done, const std::wstring& to) {
    if (done) return true;
    const DWORD reason = GetLastError();
    if (held_file::failedHeld({to.c_str()})) {
        errno = EBUSY;
    } else if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) {
        errno = ENOENT;
    } else {
        errno = isDiskFullError(reason) ? ENOSPC : EACCES;
    }
    return false;
}

}  // namespace

bool moveFileOver(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    const std::wstring target = systemPath(to);
    return moved(moveWhileHeld(systemPath(from), target, kReplace), target);
}

bool renameFileOver(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return false;
    const std::wstring target = systemPath(to);
    return moved(moveWhileHeld(systemPath(from), target, MOVEFILE_REPLACE_EXISTING), target);
}

}  // namespace platform
