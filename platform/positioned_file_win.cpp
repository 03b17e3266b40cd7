#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/held_file_win.h"
#include "platform/positioned_file.h"
#include "platform/system_path_win.h"

namespace platform {
namespace {

std::error_code lastError() {
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        return std::make_error_code(std::errc::no_space_on_device);
    // A missing file and a missing folder above it are one condition, as on POSIX.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (code == ERROR_ACCESS_DENIED) return std::make_error_code(std::errc::permission_denied);
    return {static_cast<int>(code), std::system_category()};
}

// The reason a call on `path` failed. A file still held by another program when the wait
// ended is device_or_resource_busy, which the launcher words as such; the system's own
// numbers would be read as the C run-time's (a sharing violation as "Broken pipe").
std::error_code failureAt(const std::wstring& path) {
    if (held_file::failedHeld({path.c_str()}))
        return std::make_error_code(std::errc::device_or_resource_busy);
    return lastError();
}

// The torrent library's UTF-8 path as the -W functions take it, at any length (the
// "\\?\" form); empty when it is no valid UTF-8, which then names no file.
std::wstring widePath(const std::string& path) {
    if (path.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), size);
    return systemPath(wide);
}

// Where the folders of `path` (from widePath) begin: after the drive, or after the
// server and share of a network name; those are no folders to make.
std::size_t firstFolder(const std::wstring& path) {
    constexpr std::wstring_view kLong = L"\\\\?\\", kNetwork = L"\\\\?\\UNC\\";
    if (path.rfind(kNetwork, 0) == 0) {
        const std::size_t server = path.find(L'\\', kNetwork.size());
        const std::size_t share =
            server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? share : share + 1;
    }
    const std::size_t base = path.rfind(kLong, 0) == 0 ? kLong.size() : 0;
    return path.size() > base + 2 && path[base + 1] == L':' ? base + 3 : base;
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// One ReadFile or WriteFile takes at most a DWORD of bytes.
DWORD chunk(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file at `wide` itself, never what a link (a reparse point) there points to.
// A link found there is closed again, with `link` set; anything but a disk file is
// refused (ERROR_INVALID_FUNCTION, say).
HANDLE openOwn(const std::wstring& wide, DWORD rights, DWORD disposition, bool& link) {
    link = false;
    // Shared like a POSIX descriptor: others may read, write, rename or delete meanwhile.
    HANDLE file = INVALID_HANDLE_VALUE;
    held_file::retryHeld(
        [&] {
            file = CreateFileW(wide.c_str(), rights, kShareAll, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        {wide.c_str()});
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    const bool known = disk && GetFileInformationByHandle(file, &info);
    if (known && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return file;
    link = known;
    CloseHandle(file);
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
}

// Why openOwn failed: what is there is no disk file, or the system's reason.
std::error_code openError(const std::wstring& path) {
    return GetLastError() == ERROR_INVALID_FUNCTION
               ? std::make_error_code(std::errc::invalid_argument)
               : failureAt(path);
}

}  // namespace

PositionedFile PositionedFile::open(const std::string& path, Access access,
                                    std::error_code& error) {
    error.clear();
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    if (isDirectory(wide)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return {};
    }
    bool link = false;
    if (access == Access::read) {
        const HANDLE file = openOwn(wide, GENERIC_READ, OPEN_EXISTING, link);
        if (file != INVALID_HANDLE_VALUE)
            return PositionedFile(reinterpret_cast<std::intptr_t>(file));
        // A link is none of the torrent's files: that one is not there yet.
        error = link ? std::make_error_code(std::errc::no_such_file_or_directory) : openError(wide);
        return {};
    }
    constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
    HANDLE file = openOwn(wide, kReadWrite, OPEN_ALWAYS, link);
    // A link would have the file written wherever it points: it is removed (the link
    // itself), and a file of our own made in its place.
    if (file == INVALID_HANDLE_VALUE && link && DeleteFileW(wide.c_str()))
        file = openOwn(wide, kReadWrite, CREATE_NEW, link);
    if (file == INVALID_HANDLE_VALUE) {
        error = openError(wide);
        return {};
    }
    return PositionedFile(reinterpret_cast<std::intptr_t>(file));
}

PositionedFile::~PositionedFile() {
    close();
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void PositionedFile::close() {
    if (handle_ >= 0) CloseHandle(handleOf(std::exchange(handle_, -1)));
}

// Each call names its own offset (OVERLAPPED on a synchronous handle), so several
// threads may read and write the one handle at once.
std::int64_t PositionedFile::readAt(void* buffer, std::size_t size, std::uint64_t offset,
                                    std::error_code& error) const {
    error.clear();
    auto* into = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED position = at(offset + done);
        DWORD got = 0;
        if (!ReadFile(handleOf(handle_), into + done, chunk(size - done), &got, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            error = lastError();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

bool PositionedFile::writeAt(const void* buffer, std::size_t size, std::uint64_t offset,
                             std::error_code& error) const {
    error.clear();
    const auto* from = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED position = at(offset + done);
        DWORD put = 0;
        if (!WriteFile(handleOf(handle_), from + done, chunk(size - done), &put, &position)) {
            error = lastError();
            return false;
        }
        // Nothing written and no reason given: the file system has no room left.
        if (put == 0) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        done += put;
    }
    return true;
}

std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring wide = widePath(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool makeParentDirectories(const std::string& path, std::error_code& error) {
    error.clear();
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const std::size_t start = firstFolder(wide);
    if (start == std::wstring::npos) return true;
    for (std::size_t end = wide.find_first_of(L"/\\", start); end != std::wstring::npos;
         end = wide.find_first_of(L"/\\", end + 1)) {
        const std::wstring prefix = wide.substr(0, end);
        if (prefix.back() == L'/' || prefix.back() == L'\\') continue;  // "a//b"
        if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS && isDirectory(prefix)) continue;
        error = code == ERROR_ALREADY_EXISTS
                    ? std::make_error_code(std::errc::not_a_directory)
                    : std::error_code(static_cast<int>(code), std::system_category());
        return false;
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to, std::error_code& error) {
    error.clear();
    const std::wstring source = widePath(from), target = widePath(to);
    if (!source.empty() && !target.empty() &&
        held_file::retryHeld(
            [&] {
                return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            },
            {target.c_str()}))
        return true;
    error = failureAt(target);
    return false;
}

bool removeRegularFile(const std::string& path, std::error_code& error) {
    error.clear();
    const std::wstring wide = widePath(path);
    if (!wide.empty() &&
        held_file::retryHeld([&] { return DeleteFileW(wide.c_str()) != 0; }, {wide.c_str()}))
        return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = failureAt(wide);
    return false;
}

}  // namespace platform
