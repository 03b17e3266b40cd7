#include <windows.h>

#include "platform/held_file_win.h"
#include "platform/report_file.h"

namespace platform {

// No sharing for writers (others may read), opened or created, appended to. The path
// is narrow text (UTF-8), widened on the stack: no heap in a crash.
bool ReportFile::open(const char* path, bool writeThrough) {
    close();
    wchar_t wide[1024];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 1024) <= 0) return false;
    // A link (reparse point) is opened itself, and refused: never appended through.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                        (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0);
    // A scanner, or the writer before us, may hold it for a moment. The wait allocates
    // nothing, so it is safe in a crash too.
    HANDLE file = INVALID_HANDLE_VALUE;
    held_file::retryHeld(
        [&] {
            file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, flags,
                               nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        {wide});
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
         GetLastError() != NO_ERROR)) {
        CloseHandle(file);
        return false;
    }
    fd_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ReportFile::write(const void* data, std::size_t size) {
    if (fd_ == -1) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(fd_);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

void ReportFile::close() {
    if (fd_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(fd_));
    fd_ = -1;
}

}  // namespace platform
