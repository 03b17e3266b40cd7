#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/encoding.h"
#include "platform/named_mutex.h"

namespace platform {
namespace {

// Deciding "does anybody hold it?" takes a moment of exclusive locking, which would
// look like a holder to a second process deciding at the same moment. A companion
// ".guard" file serialises those decisions between launcher processes.
class DecisionGuard {
public:
    explicit DecisionGuard(const std::string& lockFile)
        : fd_(::open((lockFile + ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DecisionGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DecisionGuard(const DecisionGuard&) = delete;
    DecisionGuard& operator=(const DecisionGuard&) = delete;

private:
    int fd_;
};

int openLockFile(const std::string& path, bool create) {
    const int flags = O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

// True when some other descriptor holds a lock on the file.
bool heldElsewhere(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

[[nodiscard]] bool holdShared(int fd) {
    int result;
    while ((result = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

}  // namespace

std::string NamedMutex::lockFilePath(std::wstring_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? runtime : "/tmp";
    return dir + "/" + narrowFromWide(name) + ".mutex";
}

NamedMutex::Opened NamedMutex::open(std::wstring_view name) {
    const std::string path = lockFilePath(name);
    const int fd = openLockFile(path, false);
    if (fd < 0) return {std::nullopt, errno == ENOENT ? OpenError::notFound : OpenError::failed};
    DecisionGuard guard(path);
    if (!heldElsewhere(fd) || !holdShared(fd)) {
        ::close(fd);
        return {std::nullopt, OpenError::notFound};
    }
    return {NamedMutex(fd), OpenError::none};
}

std::optional<NamedMutex::Created> NamedMutex::create(std::wstring_view name) {
    const std::string path = lockFilePath(name);
    const int fd = openLockFile(path, true);
    if (fd < 0) return std::nullopt;
    DecisionGuard guard(path);
    const bool existed = heldElsewhere(fd);
    if (!holdShared(fd)) {
        ::close(fd);
        return std::nullopt;
    }
    return Created{NamedMutex(fd), existed};
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(static_cast<int>(fd_));
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

}  // namespace platform
