#include <windows.h>

#include <algorithm>

#include "archive/destination.h"
#include "archive/wide_text_win.h"
#include "platform/held_file_win.h"

namespace unpack {

namespace {

HANDLE fileHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// The "\\?\" form of a full path: no 260-character limit, and no name taken for a
// device or trimmed of its dots (entry names that Windows would read so are refused
// before they get here).
std::wstring longForm(const std::wstring& full) {
    std::wstring path = full;
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    if (path.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + path.substr(2);
    }
    return L"\\\\?\\" + path;
}

// The form the calls that take no "\\?\" path are given, with its closing separator.
std::wstring plainForm(const std::wstring& longPath) {
    std::wstring path = longPath;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    if (path.empty() || path.back() != L'\\') {
        path += L'\\';
    }
    return path;
}

// A path inside the destination as the wide calls take it; empty (with the reason
// left) when the entry's UTF-8 name cannot be converted.
std::wstring systemPathOf(const std::wstring& root, const std::string& relative) {
    if (relative.empty()) {
        return root;
    }
    std::wstring wide = wideFromUtf8(relative);
    if (wide.empty()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return {};
    }
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return root.back() == L'\\' ? root + wide : root + L'\\' + wide;
}

// The attributes of a regular file at path (not a folder, not a link), if one stands there.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> regularFileAt(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    return data;
}

// A move, tried again while another program holds the file at either name (a game
// that runs it, a scanner looking at what was just written).
bool moveWaiting(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return held_file::retryHeld([&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != 0; },
                                {to.c_str()});
}

// Removes a file whatever its read-only attribute says, keeping the thread's reason.
void removeFile(const std::wstring& path) {
    const DWORD reason = GetLastError();
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    held_file::retryHeld([&] { return DeleteFileW(path.c_str()) != 0; }, {path.c_str()});
    SetLastError(reason);
}

// Seconds and nanoseconds since 1970 as a FILETIME: 100 ns units since 1601.
FILETIME fileTimeOf(std::int64_t seconds, long nanoseconds) {
    constexpr std::int64_t kEpochDifference = 116444736000000000;
    const auto ticks =
        static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100 + kEpochDifference);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

DWORD attributesAt(const std::wstring& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
}

bool isFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes what stands at path: a file, or a folder with all it holds, read-only files
// too; a link (or junction) in it is removed, never followed. What cannot be removed
// stays; the thread's reason is kept.
void removeTree(const std::wstring& path) {
    const DWORD attributes = attributesAt(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (!isFolder(attributes)) {
        removeFile(path);
        return;
    }
    const DWORD reason = GetLastError();
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") {
                    removeTree(path + L"\\" + name);
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    held_file::retryHeld([&] { return RemoveDirectoryW(path.c_str()) != 0; }, {path.c_str()});
    SetLastError(reason);
}

// Puts what stands at temporary (a file or a folder) in target's place. A file over a
// file is one step, and the name holds the old file or the new at every instant. A
// folder cannot be moved over, nor moved over anything: what stands at target is then
// moved aside first and removed after; a kill in between leaves it aside, and
// restoreMovedAside puts it back when the step is repeated.
bool place(const std::wstring& temporary, const std::wstring& target, const std::wstring& aside) {
    const bool folders = isFolder(attributesAt(target)) || isFolder(attributesAt(temporary));
    if (!folders) {
        return moveWaiting(temporary, target, kReplace);
    }
    removeTree(aside);
    const bool moved = attributesAt(target) != INVALID_FILE_ATTRIBUTES &&
                       moveWaiting(target, aside, MOVEFILE_WRITE_THROUGH);
    if (!moveWaiting(temporary, target, MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = GetLastError();
        if (moved) moveWaiting(aside, target, MOVEFILE_WRITE_THROUGH);
        SetLastError(reason);
        return false;
    }
    removeTree(aside);
    return true;
}

}  // namespace

void PendingFile::discard() {
    if (handle_ == kClosed) {
        return;
    }
    const DWORD reason = GetLastError();  // why the file is given up, for the caller
    CloseHandle(fileHandle(handle_));
    handle_ = kClosed;
    removeFile(systemPathOf(destination_->systemPath_, temporary_));
    SetLastError(reason);
}

bool PendingFile::write(std::int64_t offset, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        if (!WriteFile(fileHandle(handle_), bytes, chunk, &written, &at)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool PendingFile::commit() {
    const HANDLE file = fileHandle(handle_);
    if (modified_) {
        const FILETIME written = fileTimeOf(modified_->first, modified_->second);
        SetFileTime(file, nullptr, nullptr, &written);  // a wrong time still is the right file
    }
    // The data (and the file's own metadata) is flushed here, on the thread that wrote
    // it, before the move: only this file is waited for. The move is written through,
    // which the system documents as returning once the file is moved on the disk, so its
    // new name needs no flush of its own.
    if (!FlushFileBuffers(file)) {
        const DWORD reason = GetLastError();
        discard();
        SetLastError(reason);
        return false;
    }
    handle_ = kClosed;
    const std::wstring temporary = systemPathOf(destination_->systemPath_, temporary_);
    const std::wstring target = systemPathOf(destination_->systemPath_, target_);
    bool placed = CloseHandle(file) && !target.empty() &&
                  (!readOnly_ || SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only file is replaced all the same: the archive's entry is the newer word.
    const std::optional<WIN32_FILE_ATTRIBUTE_DATA> standing =
        placed ? regularFileAt(target) : std::nullopt;
    const bool unlocked = standing && (standing->dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
                          SetFileAttributesW(target.c_str(), standing->dwFileAttributes &
                                                                 ~DWORD{FILE_ATTRIBUTE_READONLY});
    placed = placed && place(temporary, target,
                             systemPathOf(destination_->systemPath_, replacedNameFor(target_)));
    if (!placed) {
        const DWORD reason = GetLastError();
        if (unlocked) {
            SetFileAttributesW(target.c_str(), standing->dwFileAttributes);
        }
        removeFile(temporary);
        SetLastError(reason);
    }
    return placed;
}

std::optional<Destination> Destination::open(const char* path) {
    const std::wstring wide = wideFromHost(path);
    if (wide.empty()) {
        SetLastError(*path ? ERROR_NO_UNICODE_TRANSLATION : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD written =
        length == 0 ? 0 : GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    full.resize(written);
    const std::wstring systemPath = longForm(full);
    const DWORD attributes = GetFileAttributesW(systemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return std::nullopt;
    }
    // Shown in log lines, which are UTF-8 whatever the host's code page.
    return Destination(PendingFile::kClosed, utf8FromWide(wide), systemPath);
}

Destination::~Destination() = default;

std::string Destination::shownPath(const std::string& path) const {
    std::string shown = path_;
    if (shown.empty() || (shown.back() != '\\' && shown.back() != '/')) {
        shown += '\\';
    }
    shown += path;
    std::replace(shown.begin() + static_cast<std::ptrdiff_t>(path_.size()), shown.end(), '/', '\\');
    return shown;
}

bool Destination::flushWritten(std::size_t, std::string&) {
    // Each file was flushed (FlushFileBuffers writes its data and metadata) and moved
    // into place with write-through before its entry counted as extracted; a failure of
    // either already failed its entry. The system documents no flush of a folder's
    // entries beyond that, and one of the whole volume only for an administrator.
    return true;
}

std::optional<Destination::Room> Destination::room() const {
    const std::wstring folder = plainForm(systemPath_);
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    Room room;
    room.bytes = available.QuadPart;
    // Files take room in clusters, which the volume's root tells. A volume that keeps
    // its file records apart (NTFS) has no fixed count of names to ask for.
    room.blockSize = 4096;  // the common cluster, where the volume cannot be asked
    wchar_t root[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameW(folder.c_str(), root, MAX_PATH + 1) &&
        GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster > 0 && bytesPerSector > 0) {
        room.blockSize = std::uint64_t{sectorsPerCluster} * bytesPerSector;
    }
    return room;
}

std::optional<std::uint64_t> Destination::freeSpace() const {
    const std::optional<Room> found = room();
    return found ? std::optional(found->bytes) : std::nullopt;
}

std::optional<std::int64_t> Destination::standingSize(const std::string& path) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring full = systemPathOf(systemPath_, path);
    if (full.empty() || !GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

bool Destination::isDirectory(const std::string& path) const {
    return isFolder(attributesAt(systemPathOf(systemPath_, path)));
}

bool Destination::heldByAnother(const std::string& path, int failure) const {
    const std::wstring full = systemPathOf(systemPath_, path);
    SetLastError(static_cast<DWORD>(failure));
    const bool held = !full.empty() && held_file::failedHeld({full.c_str()});
    SetLastError(static_cast<DWORD>(failure));
    return held;
}

void Destination::restoreMovedAside(const std::string& path) const {
    const DWORD reason = GetLastError();
    removeTree(systemPathOf(systemPath_, temporaryNameFor(path)));
    const std::wstring target = systemPathOf(systemPath_, path);
    const std::wstring aside = systemPathOf(systemPath_, replacedNameFor(path));
    if (attributesAt(aside) != INVALID_FILE_ATTRIBUTES) {
        const DWORD standing = attributesAt(target);
        const DWORD why = GetLastError();
        const bool empty = standing == INVALID_FILE_ATTRIBUTES && why == ERROR_FILE_NOT_FOUND;
        if (!empty || !moveWaiting(aside, target, MOVEFILE_WRITE_THROUGH)) {
            removeTree(aside);
        }
    }
    SetLastError(reason);
}

Destination::Made Destination::makeDirectory(const std::string& path) {
    const std::wstring directory = systemPathOf(systemPath_, path);
    if (directory.empty()) {
        return Made::failed;
    }
    if (CreateDirectoryW(directory.c_str(), nullptr)) {
        return Made::made;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return Made::failed;
    }
    if (isFolder(attributesAt(directory))) {
        return Made::existed;
    }
    // A file stands where the archive puts a folder: the folder takes its place.
    return replaceByDirectory(path) ? Made::made : Made::failed;
}

bool Destination::replaceByDirectory(const std::string& path) {
    // Two threads may come here for one folder (each for a file of its own inside).
    std::lock_guard lock(swapMutex_);
    const std::wstring target = systemPathOf(systemPath_, path);
    if (isFolder(attributesAt(target))) {
        return true;
    }
    const std::wstring temporary = systemPathOf(systemPath_, temporaryNameFor(path));
    removeTree(temporary);  // what a killed run left there
    if (temporary.empty() || !CreateDirectoryW(temporary.c_str(), nullptr)) {
        return false;
    }
    const std::wstring aside = systemPathOf(systemPath_, replacedNameFor(path));
    if (!place(temporary, target, aside)) {
        const DWORD reason = GetLastError();
        RemoveDirectoryW(temporary.c_str());
        // In the moment the name stood empty, another thread placing a file inside may
        // have made the folder itself (makeDirectory takes no lock): the name holds the
        // folder the step wants, and the old file stays aside.
        if (isFolder(attributesAt(target))) {
            removeTree(aside);
            return true;
        }
        SetLastError(reason);
        return false;
    }
    return true;
}

std::optional<PendingFile> Destination::createFile(const std::string& path,
                                                   std::optional<std::uint32_t> storedMode) {
    const std::string temporaryName = temporaryNameFor(path);
    const std::wstring temporary = systemPathOf(systemPath_, temporaryName);
    const std::wstring target = systemPathOf(systemPath_, path);
    if (temporary.empty() || target.empty()) {
        return std::nullopt;
    }
    bool readOnly = false;
    if (storedMode) {
        readOnly = (*storedMode & 0200) == 0;  // the owner may not write it
    } else if (const auto standing = regularFileAt(target)) {
        readOnly = (standing->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    // Readable by others while it is written: a scanner looks at each new file.
    const auto create = [&] {
        HANDLE made = INVALID_HANDLE_VALUE;
        held_file::retryHeld(
            [&] {
                made = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                return made != INVALID_HANDLE_VALUE;
            },
            {temporary.c_str()});
        return made;
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ACCESS_DENIED)) {
        // Left behind by an extraction that was killed (half a new file, or the folder
        // a file replaced): start afresh.
        removeTree(temporary);
        file = create();
    }
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return PendingFile(*this, temporaryName, path, reinterpret_cast<std::intptr_t>(file), readOnly);
}

}  // namespace unpack
