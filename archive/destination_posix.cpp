#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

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
    // No fsync per file: the rename alone keeps a half-written file from ever carrying
    // the target's name, and the destination is synced once when the extraction ends.
    const int directory = descriptor(destination_->handle_);
    handle_ = kClosed;
    if (::close(fd) != 0) {
        const int reason = errno;
        ::unlinkat(directory, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    // Renaming over an existing file makes ext4 write the new file's data out at once,
    // while it holds the directory's lock: placed from several threads, most files then
    // waited for the disk in turn, and a step took three times as long as into an empty
    // directory. So the old file is first moved aside, the new one renamed onto a free
    // name, and only then is the old one removed; should the rename fail, the old file
    // goes back. A folder is never moved: the rename then fails on it as it should.
    const std::string replaced = replacedNameFor(target_);
    struct stat status {};
    const bool standing = ::fstatat(directory, target_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const bool movedAside =
        standing && !S_ISDIR(status.st_mode) &&
        ::renameat(directory, target_.c_str(), directory, replaced.c_str()) == 0;
    if (::renameat(directory, temporary_.c_str(), directory, target_.c_str()) != 0) {
        const int reason = errno;
        if (movedAside) ::renameat(directory, replaced.c_str(), directory, target_.c_str());
        ::unlinkat(directory, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    // Without a file to move aside, one a killed run left there is removed all the same.
    if (movedAside || !standing) ::unlinkat(directory, replaced.c_str(), 0);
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

bool Destination::syncToDisk() const {
    // One call for the whole file system: a flush per file made the disk wait on each
    // in turn. Its failure (a write the disk refused on the way, since Linux 5.8 also one
    // of another program on that file system) may have been one of ours.
    return ::syncfs(descriptor(handle_)) == 0;
}

std::string Destination::shownPath(const std::string& path) const {
    return path_ + "/" + path;
}

std::optional<std::uint64_t> Destination::freeSpace() const {
    struct statvfs info {};
    if (::fstatvfs(descriptor(handle_), &info) != 0) {
        return std::nullopt;
    }
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

std::int64_t Destination::regularFileSize(const std::string& path) const {
    struct stat status {};
    if (::fstatat(descriptor(handle_), path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return 0;
    }
    return status.st_size;
}

Destination::Made Destination::makeDirectory(const std::string& path) {
    const int fd = descriptor(handle_);
    if (::mkdirat(fd, path.c_str(), 0755) == 0) {
        return Made::made;
    }
    if (errno != EEXIST) {
        return Made::failed;
    }
    if (!isDirectoryAt(fd, path.c_str())) {
        errno = ENOTDIR;  // a file stands where the folder belongs
        return Made::failed;
    }
    return Made::existed;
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
        // Left behind by an extraction that was killed: start it afresh.
        ::unlinkat(directory, temporary.c_str(), 0);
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
