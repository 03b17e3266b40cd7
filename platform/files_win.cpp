#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/held_file_win.h"
#include "platform/system_path_win.h"

namespace platform {
namespace {

bool directoryAt(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

OpenOutcome probeOpen(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    if (path.empty()) return OpenOutcome::fileNotFound;
    // Open existing for reading. Sharing everything keeps the probe from ever standing in
    // another program's way; a sharing error would count as "there" all the same. A
    // directory only opens with backup semantics, and it is there too.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return OpenOutcome::opened;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
            return OpenOutcome::fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:  // a file where a directory of the path belongs
            return OpenOutcome::pathNotFound;
        default:
            return OpenOutcome::otherError;
    }
}

namespace {

// The launcher's paths are the current directory and a relative name below it, in
// buffers of MAX_PATH (260) units: a longer current directory cannot hold a single file
// of the installation, so it counts as unreadable.
constexpr DWORD kCurrentDirectoryUnits = MAX_PATH;

// The current directory without a trailing separator (a drive root keeps its own).
// `needed` is the length the system reported, terminating zero included.
std::wstring readCurrentDirectory(DWORD& error, DWORD& needed) {
    error = 0;
    wchar_t buffer[kCurrentDirectoryUnits] = {};
    needed = GetCurrentDirectoryW(kCurrentDirectoryUnits, buffer);
    if (needed == 0) {
        error = GetLastError();
        return {};
    }
    if (needed >= kCurrentDirectoryUnits) {  // too long: the size it needs came back
        error = ERROR_FILENAME_EXCED_RANGE;
        return {};
    }
    return std::wstring(buffer, needed);
}

}  // namespace

std::wstring currentDirectory() {
    DWORD error = 0, needed = 0;
    std::wstring directory = readCurrentDirectory(error, needed);
    // A removed directory still has its name: it must lead somewhere to be used.
    if (directory.empty() || !directoryAt(directory)) return {};
    if (directory.size() > 3 && (directory.back() == L'\\' || directory.back() == L'/')) {
        directory.pop_back();
    }
    return directory;
}

std::string currentDirectoryProblem() {
    DWORD error = 0, needed = 0;
    const std::wstring directory = readCurrentDirectory(error, needed);
    if (error == ERROR_FILENAME_EXCED_RANGE) {
        return "the current directory is " + std::to_string(needed - 1) +
               " characters long, more than the " + std::to_string(kCurrentDirectoryUnits - 1) +
               " the launcher can use";
    }
    if (directory.empty()) {
        return "the current directory cannot be read: error " + std::to_string(error);
    }
    if (!directoryAt(directory)) return "the current directory was removed";
    return {};
}

std::wstring executableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);  // cut short: long paths are allowed
    }
    const auto slash = buffer.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : buffer.substr(0, slash);
}

bool clearReadOnly(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Normal attributes, as before a file is replaced; a directory keeps its kind.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
    }
    return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

std::FILE* createOwnFile(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // A link to a file is removed, not written through; one to a folder fails the opening.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(path.c_str());
    // The C run-time shares it for reading and writing: a scanner may look at it.
    std::FILE* file = nullptr;
    const bool opened = held_file::retryHeld(
        [&] {
            file = _wfopen(path.c_str(), L"wb");
            if (!file) SetLastError(static_cast<DWORD>(_doserrno));
            return file != nullptr;
        },
        {path.c_str()});
    if (!opened && held_file::failedHeld({path.c_str()})) errno = EBUSY;
    return file;
}

bool removeFile(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    const auto removed = [&path](bool folder) {
        return held_file::retryHeld(
            [&] {
                // Gone meanwhile (it was pending deletion, say) is as good as removed.
                return (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) ||
                       GetLastError() == ERROR_FILE_NOT_FOUND;
            },
            {path.c_str()});
    };
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return removed(true);
    if (removed(false)) return true;
    // A read-only file is in the way all the same: the launcher's own files must go.
    return GetLastError() == ERROR_ACCESS_DENIED && clearReadOnly(path) && removed(false);
}

EntryKind entryAt(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::none
                                                                              : EntryKind::other;
    }
    // A folder link (a junction or symbolic link) is removed as the link, not its content.
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return folder ? EntryKind::folder : EntryKind::other;
}

std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory) {
    ULARGE_INTEGER available{};
    if (directory.empty() ||
        !GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

bool isDirectory(const std::wstring& path) {
    return !path.empty() && directoryAt(path);
}

bool isDiskFull(int error) {
    return error == ENOSPC;
}

bool isHeldByOther(int error) {
    // Set only by this layer, for a file still held when the wait ended: the C run-time
    // itself says EACCES for a held file, as for any refused one.
    return error == EBUSY;
}

bool makeDirectories(const std::wstring& plainPath) {
    const std::wstring path = systemPath(plainPath);
    if (path.empty()) return false;
    // Every prefix that ends before a separator, then the whole path. A drive ("C:")
    // or the server and share of a UNC name are not made, only walked past.
    for (std::size_t end = path.find_first_of(L"/\\", 1);;
         end = path.find_first_of(L"/\\", end + 1)) {
        const std::wstring prefix = path.substr(0, end);
        const wchar_t last = prefix.empty() ? L'\\' : prefix.back();
        const bool step = last != L'\\' && last != L'/' && last != L':';
        if (step && !CreateDirectoryW(prefix.c_str(), nullptr) && !directoryAt(prefix) &&
            end == std::wstring::npos) {
            return false;
        }
        if (end == std::wstring::npos) return directoryAt(path);
    }
}

bool copyPermissions(const std::wstring& plainFrom, const std::wstring& plainTo) {
    const std::wstring from = systemPath(plainFrom);
    const std::wstring to = systemPath(plainTo);
    // Windows keeps no execute bit: what a file may be used for follows its name. The
    // read-only attribute is the one permission there is, and a replaced file keeps it.
    const DWORD source = GetFileAttributesW(from.c_str());
    const DWORD target = GetFileAttributesW(to.c_str());
    if (source == INVALID_FILE_ATTRIBUTES || target == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = (target & ~FILE_ATTRIBUTE_READONLY) | (source & FILE_ATTRIBUTE_READONLY);
    return wanted == target || SetFileAttributesW(to.c_str(), wanted) != 0;
}

bool setPermissionBits(const std::wstring& plainPath, unsigned mode) {
    const std::wstring path = systemPath(plainPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool readOnly = (mode & 0200) == 0;
    const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                  : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return wanted == attributes || SetFileAttributesW(path.c_str(), wanted) != 0;
}

bool pathFits(std::string_view narrowPath) {
    constexpr std::size_t kLongestUnits = 32767 - 4;  // less "\\?\"
    return wideFromNarrow(narrowPath).size() <= kLongestUnits;
}

std::optional<std::string> ansiPathFor(const std::wstring& path) {
    if (auto ansi = ansiFromNarrow(narrowFromWide(path)); ansi && (!ansi->empty() || path.empty()))
        return ansi;
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring shortName(needed, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortName.data(), needed);
    if (length == 0 || length >= needed) return std::nullopt;
    shortName.resize(length);
    return ansiFromNarrow(narrowFromWide(shortName));
}

}  // namespace platform
