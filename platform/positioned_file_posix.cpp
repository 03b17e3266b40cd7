#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/positioned_file.h"

namespace platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Never through a link at the last component, and never held up by a FIFO (the flag
// does nothing to a regular file).
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// What opening a path found: a regular file's descriptor, or the system's reason and
// whether what stands there is a link, FIFO, device or socket (no file of ours).
struct Opened {
    int fd = -1;
    int error = 0;
    bool foreign = false;
};

Opened openRegular(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), kOpenFlags | flags, 0666);
    if (fd < 0) return {-1, errno, errno == ELOOP || errno == ENXIO};
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    const int reason = errno;
    if (known && S_ISREG(info.st_mode)) return {fd, 0, false};
    ::close(fd);
    if (!known) return {-1, reason, false};
    if (S_ISDIR(info.st_mode)) return {-1, EISDIR, false};
    return {-1, EINVAL, true};
}

}  // namespace

PositionedFile PositionedFile::open(const std::string& path, Access access,
                                    std::error_code& error) {
    error.clear();
    if (access == Access::read) {
        const Opened opened = openRegular(path, O_RDONLY);
        if (opened.fd >= 0) return PositionedFile(opened.fd);
        // The torrent's file is not there yet: it is made in that one's place when written.
        error = {opened.foreign ? ENOENT : opened.error, std::generic_category()};
        return {};
    }
    Opened opened = openRegular(path, O_RDWR | O_CREAT);
    if (opened.fd < 0 && opened.foreign) {
        // A link would have the file written wherever it points: it is removed, like a
        // FIFO or device, and a file of our own made in its place. One put there again
        // meanwhile only makes the open fail.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
            opened = openRegular(path, O_RDWR | O_CREAT | O_EXCL);
        } else {
            opened.error = errno;
        }
    }
    if (opened.fd >= 0) return PositionedFile(opened.fd);
    error = {opened.error, std::generic_category()};
    return {};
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
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

std::int64_t PositionedFile::readAt(void* buffer, std::size_t size, std::uint64_t offset,
                                    std::error_code& error) const {
    error.clear();
    auto* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(static_cast<int>(handle_), at + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = lastError();
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool PositionedFile::writeAt(const void* buffer, std::size_t size, std::uint64_t offset,
                             std::error_code& error) const {
    error.clear();
    const auto* at = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(static_cast<int>(handle_), at + done, size - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error = lastError();
            return false;
        }
        // Nothing written and no reason given: the file system has no room left.
        if (put == 0) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    struct stat info {};
    // A link is not followed: what it points to is no file of the torrent's.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool makeParentDirectories(const std::string& path, std::error_code& error) {
    error.clear();
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (prefix.back() == '/') continue;  // "a//b"
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        struct stat info {};
        if (errno == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        error = errno == EEXIST ? std::make_error_code(std::errc::not_a_directory) : lastError();
        return false;
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to, std::error_code& error) {
    error.clear();
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = lastError();
    return false;
}

bool removeRegularFile(const std::string& path, std::error_code& error) {
    error.clear();
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = lastError();
    return false;
}

}  // namespace platform
