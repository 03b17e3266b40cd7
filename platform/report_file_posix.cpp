#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/report_file.h"

namespace platform {

bool ReportFile::open(const char* path, bool writeThrough) {
    close();
    // Not through a link (the report would be appended to whatever it points to), and
    // not held up by a FIFO (the flag does nothing to a regular file).
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      O_NOCTTY | (writeThrough ? O_SYNC : 0);
    const int fd = ::open(path, flags, 0644);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool ReportFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(fd_), bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void ReportFile::close() {
    if (fd_ < 0) return;
    ::close(static_cast<int>(fd_));  // releases the lock
    fd_ = -1;
}

}  // namespace platform
