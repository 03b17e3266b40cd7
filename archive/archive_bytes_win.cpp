#include <windows.h>

#include <algorithm>

#include "archive/archive_bytes.h"
#include "archive/wide_text_win.h"
#include "platform/held_file_win.h"
#include "platform/system_path_win.h"

namespace unpack {

namespace {

HANDLE fileHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

std::optional<ArchiveBytes> ArchiveBytes::open(const char* path) {
    const std::wstring wide = platform::systemPath(wideFromHost(path));
    if (wide.empty()) return std::nullopt;
    // Shared as the C run-time shares what it opens: the torrent engine that fetched
    // the archive may still hold it open to seed it.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = INVALID_HANDLE_VALUE;
    held_file::retryHeld(
        [&] {
            file = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_RANDOM_ACCESS, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        {wide.c_str()});
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return std::nullopt;
    }
    const std::uint64_t size =
        std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    return ArchiveBytes(reinterpret_cast<std::intptr_t>(file), size);
}

ArchiveBytes::~ArchiveBytes() {
    if (handle_ != kClosed) CloseHandle(fileHandle(handle_));
}

// Reads at an offset of their own on one handle shared by every thread: the system
// keeps each read's position apart (and serialises them on a handle opened this way).
bool ArchiveBytes::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* bytes = static_cast<unsigned char*>(into);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(fileHandle(handle_), bytes, chunk, &got, &at) || got == 0) {
            return false;  // an error, or the file ended early
        }
        bytes += got;
        count -= got;
        offset += got;
    }
    return true;
}

}  // namespace unpack
