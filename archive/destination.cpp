#include "archive/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace unpack {

namespace {

// Read, write and execute for owner, group and others; the set-id and sticky bits of
// an archive or an old file never reach the installation.
constexpr mode_t kPermissionBits = 0777;

bool isDirectoryAt(int directory, const char* path) {
    struct stat status {};
    return ::fstatat(directory, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string temporaryNameFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    char name[40];
    std::snprintf(name, sizeof name, ".azx-%016llx.part",
                  static_cast<unsigned long long>(fnv1a(path)));
    return directory + name;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : directory_(other.directory_),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      fd_(other.fd_),
      modified_(std::move(other.modified_)) {
    other.fd_ = -1;
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() {
    if (fd_ < 0) {
        return;
    }
    const int reason = errno;  // why the file is given up, for the caller
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(directory_, temporary_.c_str(), 0);
    errno = reason;
}

bool PendingFile::write(std::int64_t offset, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd_, bytes, size, offset);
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

void PendingFile::setModificationTime(std::int64_t seconds, long nanoseconds) {
    modified_.emplace(seconds, nanoseconds);
}

bool PendingFile::commit() {
    if (modified_) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(modified_->first), modified_->second}};
        ::futimens(fd_, times);  // a file with the wrong time is still the right file
    }
    // No fsync: the rename alone keeps a half-written file from ever carrying the
    // target's name, and syncing every file would cost more than the extraction.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 ||
        ::renameat(directory_, temporary_.c_str(), directory_, target_.c_str()) != 0) {
        const int reason = errno;
        ::unlinkat(directory_, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    return true;
}

std::optional<Destination> Destination::open(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return Destination(fd, path);
}

Destination::Destination(Destination&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      knownDirectories_(std::move(other.knownDirectories_)) {
    other.fd_ = -1;
}

std::optional<std::uint64_t> Destination::freeSpace() const {
    struct statvfs info {};
    if (::fstatvfs(fd_, &info) != 0) {
        return std::nullopt;
    }
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

std::int64_t Destination::regularFileSize(const std::string& path) const {
    struct stat status {};
    if (::fstatat(fd_, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return 0;
    }
    return status.st_size;
}

Destination::~Destination() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Destination::makeDirectories(const std::string& path) {
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string prefix = path.substr(0, end);
        if (isKnownDirectory(prefix)) {
            continue;
        }
        if (::mkdirat(fd_, prefix.c_str(), 0755) != 0) {
            if (errno != EEXIST) {
                return false;
            }
            if (!isDirectoryAt(fd_, prefix.c_str())) {
                errno = ENOTDIR;  // a file stands where the folder belongs
                return false;
            }
        }
        std::lock_guard lock(knownMutex_);
        knownDirectories_.insert(prefix);
    }
    return true;
}

bool Destination::isKnownDirectory(const std::string& path) {
    std::lock_guard lock(knownMutex_);
    return knownDirectories_.count(path) != 0;
}

// The permissions of the regular file at path, if one stands there.
std::optional<std::uint32_t> Destination::replacedPermissions(const std::string& path) const {
    struct stat status {};
    if (::fstatat(fd_, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_mode & kPermissionBits;
}

std::optional<PendingFile> Destination::createFile(const std::string& path,
                                                   std::optional<std::uint32_t> storedMode) {
    const std::string temporary = temporaryNameFor(path);
    const std::optional<std::uint32_t> kept = storedMode ? std::nullopt : replacedPermissions(path);
    // open() takes the umask off; a kept mode is set afterwards, as it was.
    const mode_t mode = storedMode ? (*storedMode & kPermissionBits) : kept ? 0600 : 0644;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(fd_, temporary.c_str(), kFlags, mode);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by an extraction that was killed: start it afresh.
        ::unlinkat(fd_, temporary.c_str(), 0);
        fd = ::openat(fd_, temporary.c_str(), kFlags, mode);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    PendingFile file(fd_, temporary, path, fd);
    if (kept && ::fchmod(fd, *kept) != 0) {
        return std::nullopt;
    }
    return file;
}

}  // namespace unpack
