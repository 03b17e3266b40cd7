#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/destination.h"

namespace unpack {

namespace {

// Read, write and execute for owner, group and others; the set-id and sticky bits of
// an archive or an old file never reach the installation.
constexpr mode_t kPermissionBits = 0777;

bool isDirectoryAt(int directory, const char* path) {
    struct stat status {};
    return ::fstatat(directory, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// The permissions of the regular file at path, if one stands there.
std::optional<mode_t> replacedPermissions(int directory, const std::string& path) {
    struct stat status {};
    if (::fstatat(directory, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_mode & kPermissionBits;
}

bool exists(int directory, const char* path) {
    struct stat status {};
    return ::fstatat(directory, path, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes what stands at name: a file or link, or a folder with all it holds (links in
// it are removed, never followed). What cannot be removed stays; the reason is left.
void removeTree(int directory, const char* name) {
    if (::unlinkat(directory, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) {
        return;
    }
    const int fd = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, S_IRWXU);  // a folder without write permission keeps what it holds
    if (DIR* listing = ::fdopendir(fd)) {
        while (const dirent* item = ::readdir(listing)) {
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
                removeTree(fd, item->d_name);
            }
        }
        ::closedir(listing);
    } else {
        ::close(fd);
    }
    ::unlinkat(directory, name, AT_REMOVEDIR);
}

// Swaps what the two names hold in one step, files and folders alike, so that neither
// name is ever empty. ENOSYS or EINVAL where the file system cannot.
int exchange(int directory, const std::string& first, const std::string& second) {
    return ::renameat2(directory, first.c_str(), directory, second.c_str(), RENAME_EXCHANGE);
}

bool exchangeRefused(int reason) {
    return reason == EINVAL || reason == ENOSYS || reason == ENOTSUP;
}

// Where the file system cannot swap: what stands at target is moved aside, the new
// one renamed onto the free name, and what was moved aside removed. A kill in between
// leaves the old one aside, and restoreMovedAside puts it back when the step is repeated.
bool placeByMovingAside(int directory, const std::string& temporary, const std::string& target) {
    const std::string aside = replacedNameFor(target);
    removeTree(directory, aside.c_str());
    const bool moved = ::renameat(directory, target.c_str(), directory, aside.c_str()) == 0;
    if (::renameat(directory, temporary.c_str(), directory, target.c_str()) != 0) {
        const int reason = errno;
        if (moved) ::renameat(directory, aside.c_str(), directory, target.c_str());
        errno = reason;
        return false;
    }
    removeTree(directory, aside.c_str());
    return true;
}

// Puts what stands at temporary in target's place, and removes what stood there.
bool place(int directory, const std::string& temporary, const std::string& target) {
    // A rename straight over a file makes ext4 write the new file's data out at once,
    // while it holds the directory's lock: placed from several threads, most files then
    // waited for the disk in turn, and a step took three times as long as into an empty
    // directory. A swap does not, and the name holds the old file or the new one at every
    // instant; the old one, now at the temporary name, is removed after.
    if (exchange(directory, temporary, target) == 0) {
        removeTree(directory, temporary.c_str());  // should this fail, the next run does it
        return true;
    }
    if (errno == ENOENT && exists(directory, temporary.c_str())) {
        // Nothing stands at target (a file system with no swap says so too).
        if (::renameat(directory, temporary.c_str(), directory, target.c_str()) == 0) {
            return true;
        }
    }
    if (!exchangeRefused(errno) && errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    const bool folder = ::fstatat(directory, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(status.st_mode);
    const bool temporaryFolder = isDirectoryAt(directory, temporary.c_str());
    if (folder || temporaryFolder) {
        return placeByMovingAside(directory, temporary, target);
    }
    // One file over another is one step everywhere.
    return ::renameat(directory, temporary.c_str(), directory, target.c_str()) == 0;
}

}  // namespace

void PendingFile::discard() {
    if (handle_ == kClosed) {
        return;
    }
    const int reason = errno;  // why the file is given up, for the caller
    ::close(descriptor(handle_));
    handle_ = kClosed;
    ::unlinkat(descriptor(destination_->handle_), temporary_.c_str(), 0);
    errno = reason;
}

bool PendingFile::write(std::int64_t offset, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor(handle_), bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

bool PendingFile::commit() {
    const int fd = descriptor(handle_);
    if (modified_) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(modified_->first), modified_->second}};
        ::futimens(fd, times);  // a file with the wrong time is still the right file
    }
    // The data is only sent on its way here (the disk writes it while the next files are
    // inflated); flushWritten waits for it once every file is placed. A flush per file
    // at this point cost twice the extraction on a step of 2,000 files.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const int directory = descriptor(destination_->handle_);
    handle_ = kClosed;
    if (::close(fd) != 0) {
        const int reason = errno;
        ::unlinkat(directory, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    // Even a failed placement may have changed the folder (something moved aside).
    destination_->noteChanged(target_);
    if (!place(directory, temporary_, target_)) {
        const int reason = errno;
        ::unlinkat(directory, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    destination_->noteWritten(target_);
    return true;
}

std::optional<Destination> Destination::open(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return Destination(fd, path, {});
}

Destination::~Destination() {
    if (handle_ != PendingFile::kClosed) {
        ::close(descriptor(handle_));
    }
}

namespace {

// Flushes what stands at `path` (a file, or a folder with `folder`); the reason is left.
bool flushAt(int directory, const std::string& path, bool folder) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0);
    const int fd = ::openat(directory, path.empty() ? "." : path.c_str(), flags);
    if (fd < 0) {
        // What a later entry of the step replaced (a folder by a file) needs no flush.
        return errno == ENOENT || errno == ENOTDIR;
    }
    const bool flushed = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return flushed;
}

}  // namespace

bool Destination::flushWritten(std::size_t threads, std::string& failed) {
    std::vector<std::string> files;
    std::set<std::string> folders;
    {
        std::lock_guard lock(changedMutex_);
        files.swap(writtenFiles_);
        folders.swap(changedFolders_);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    const int directory = descriptor(handle_);
    std::mutex failureMutex;
    int reason = 0;
    std::atomic<std::size_t> next{0};
    // Side by side: each waits for its own data, and the file system commits the names
    // and sizes of many in one go.
    const auto flushFiles = [&] {
        for (std::size_t at = next++; at < files.size(); at = next++) {
            if (!flushAt(directory, files[at], false)) {
                std::lock_guard lock(failureMutex);
                if (reason == 0) {
                    reason = errno;
                    failed = shownPath(files[at]);
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < std::min(threads, files.size()); ++i) {
        try {
            helpers.emplace_back(flushFiles);
        } catch (const std::system_error&) {
            break;  // fewer threads still do the work
        }
    }
    flushFiles();
    for (std::thread& helper : helpers) helper.join();
    if (reason != 0) {
        errno = reason;
        return false;
    }
    // Then the folders, each as it was: the first commits the file system's journal with
    // most of the others' changes, and the rest find little left to do.
    for (const std::string& folder : folders) {
        if (!flushAt(directory, folder, true)) {
            failed = folder.empty() ? path_ : shownPath(folder);
            return false;
        }
    }
    return true;
}

std::string Destination::shownPath(const std::string& path) const {
    return path_ + "/" + path;
}

std::optional<Destination::Room> Destination::room() const {
    struct statvfs info {};
    if (::fstatvfs(descriptor(handle_), &info) != 0) {
        return std::nullopt;
    }
    Room room;
    room.bytes = std::uint64_t{info.f_bavail} * info.f_frsize;
    room.blockSize = info.f_frsize > 0 ? info.f_frsize : 1;
    // A file system that allots names as it goes (btrfs) says it has none at all.
    if (info.f_files > 0) {
        room.files = info.f_favail;
    }
    return room;
}

std::optional<std::uint64_t> Destination::freeSpace() const {
    const std::optional<Room> found = room();
    return found ? std::optional(found->bytes) : std::nullopt;
}

std::optional<std::int64_t> Destination::standingSize(const std::string& path) const {
    struct stat status {};
    if (::fstatat(descriptor(handle_), path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return S_ISREG(status.st_mode) ? status.st_size : 0;
}

bool Destination::isDirectory(const std::string& path) const {
    return isDirectoryAt(descriptor(handle_), path.c_str());
}

bool Destination::heldByAnother(const std::string&, int) const {
    return false;
}

void Destination::restoreMovedAside(const std::string& path) const {
    const int directory = descriptor(handle_);
    const int reason = errno;
    removeTree(directory, temporaryNameFor(path).c_str());
    const std::string aside = replacedNameFor(path);
    if (exists(directory, aside.c_str())) {
        noteChanged(path);
        if (exists(directory, path.c_str()) || errno != ENOENT ||
            ::renameat(directory, aside.c_str(), directory, path.c_str()) != 0) {
            removeTree(directory, aside.c_str());
        }
    }
    errno = reason;
}

Destination::Made Destination::makeDirectory(const std::string& path) {
    const int fd = descriptor(handle_);
    if (::mkdirat(fd, path.c_str(), 0755) == 0) {
        noteChanged(path);
        return Made::made;
    }
    if (errno != EEXIST) {
        return Made::failed;
    }
    if (isDirectoryAt(fd, path.c_str())) {
        return Made::existed;
    }
    // A file stands where the archive puts a folder: the folder takes its place.
    return replaceByDirectory(path) ? Made::made : Made::failed;
}

bool Destination::replaceByDirectory(const std::string& path) {
    // Two threads may come here for one folder (each for a file of its own inside).
    std::lock_guard lock(swapMutex_);
    const int directory = descriptor(handle_);
    if (isDirectoryAt(directory, path.c_str())) {
        return true;
    }
    const std::string temporary = temporaryNameFor(path);
    removeTree(directory, temporary.c_str());  // what a killed run left there
    if (::mkdirat(directory, temporary.c_str(), 0755) != 0) {
        return false;
    }
    noteChanged(path);
    if (!place(directory, temporary, path)) {
        const int reason = errno;
        ::unlinkat(directory, temporary.c_str(), AT_REMOVEDIR);
        errno = reason;
        return false;
    }
    return true;
}

std::optional<PendingFile> Destination::createFile(const std::string& path,
                                                   std::optional<std::uint32_t> storedMode) {
    const int directory = descriptor(handle_);
    const std::string temporary = temporaryNameFor(path);
    const std::optional<mode_t> kept =
        storedMode ? std::nullopt : replacedPermissions(directory, path);
    // open() takes the umask off; a kept mode is set afterwards, as it was.
    const mode_t mode = storedMode ? (*storedMode & kPermissionBits) : kept ? 0600 : 0644;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(directory, temporary.c_str(), kFlags, mode);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by an extraction that was killed (half a new file, or the old file
        // or folder swapped out): start afresh.
        removeTree(directory, temporary.c_str());
        fd = ::openat(directory, temporary.c_str(), kFlags, mode);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    PendingFile file(*this, temporary, path, fd, false);
    if (kept && ::fchmod(fd, *kept) != 0) {
        return std::nullopt;
    }
    return file;
}

}  // namespace unpack
