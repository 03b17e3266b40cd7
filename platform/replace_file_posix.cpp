#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/encoding.h"
#include "platform/replace_file.h"

namespace platform {
namespace {

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;  // no progress and no reason
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name no other writer in this or another process uses at the same time.
int createTemporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".new-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The rename itself must survive a power cut as well.
void syncDirectoryOf(const std::string& path) {
    const int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

}  // namespace

bool replaceFileContent(const std::wstring& path, std::string_view content, WriteFailure* failure) {
    const auto failed = [failure](int reason) {
        if (failure) {
            failure->diskFull = reason == ENOSPC || reason == EDQUOT;
            failure->reason = std::error_code(reason, std::generic_category()).message();
        }
        return false;
    };
    const std::string target = narrowFromWide(path);
    if (target.empty()) return failed(EINVAL);
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) return failed(errno);
    bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    int reason = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        reason = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return failed(reason);
    }
    syncDirectoryOf(target);
    return true;
}

bool moveFileOver(const std::wstring& from, const std::wstring& to) {
    const std::string source = narrowFromWide(from);
    const std::string target = narrowFromWide(to);
    if (source.empty() || target.empty()) return false;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // the content first, so the new name never points at missing data
        ::close(fd);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) return false;
    syncDirectoryOf(target);
    return true;
}

bool renameFileOver(const std::wstring& from, const std::wstring& to) {
    const std::string source = narrowFromWide(from);
    const std::string target = narrowFromWide(to);
    return !source.empty() && !target.empty() && ::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace platform
