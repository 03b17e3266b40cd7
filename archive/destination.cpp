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

// A name in the directory of `path`, derived from it, with `suffix`.
std::string derivedName(const std::string& path, const char* suffix) {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    char name[40];
    std::snprintf(name, sizeof name, ".azx-%016llx%s", static_cast<unsigned long long>(fnv1a(path)),
                  suffix);
    return directory + name;
}

}  // namespace

std::string temporaryNameFor(const std::string& path) {
    return derivedName(path, ".part");
}

std::string replacedNameFor(const std::string& path) {
    return derivedName(path, ".old");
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
    if (::close(fd) != 0) {
        const int reason = errno;
        ::unlinkat(directory_, temporary_.c_str(), 0);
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
    const bool standing = ::fstatat(directory_, target_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const bool movedAside =
        standing && !S_ISDIR(status.st_mode) &&
        ::renameat(directory_, target_.c_str(), directory_, replaced.c_str()) == 0;
    if (::renameat(directory_, temporary_.c_str(), directory_, target_.c_str()) != 0) {
        const int reason = errno;
        if (movedAside) ::renameat(directory_, replaced.c_str(), directory_, target_.c_str());
        ::unlinkat(directory_, temporary_.c_str(), 0);
        errno = reason;
        return false;
    }
    // Without a file to move aside, one a killed run left there is removed all the same.
    if (movedAside || !standing) ::unlinkat(directory_, replaced.c_str(), 0);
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
