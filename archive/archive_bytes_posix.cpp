/*
 * Opens a regular file read-only, notes its size at that moment and serves reads by absolute
 * offset. pread leaves the descriptor's own position alone, so threads sharing one object do not
 * disturb each other.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/archive_bytes.h"

namespace unpack {

std::optional<ArchiveBytes> ArchiveBytes::open(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return ArchiveBytes(fd, static_cast<std::uint64_t>(status.st_size));
}

ArchiveBytes::~ArchiveBytes() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

bool ArchiveBytes::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* bytes = static_cast<unsigned char*>(into);
    while (count > 0) {
        // pread may return less than asked: if 100 bytes are wanted and 60 arrive, the next round
        // asks for 40 at offset + 60.
        const ssize_t got =
            ::pread(static_cast<int>(handle_), bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file ended early
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace unpack
