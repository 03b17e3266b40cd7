#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/encoding.h"
#include "platform/read_file.h"

namespace platform {
namespace {

bool parentIsDirectory(int at, const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info {};
    return ::fstatat(at, parent.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

OpenOutcome outcomeOf(int error, int at, const std::string& path) {
    switch (error) {
        case ENOENT:
            return parentIsDirectory(at, path) ? OpenOutcome::fileNotFound
                                               : OpenOutcome::pathNotFound;
        case ENOTDIR:
            return OpenOutcome::pathNotFound;
        default:
            return OpenOutcome::otherError;
    }
}

}  // namespace

// Larger files are read in several pieces; only for them is read-ahead worth a call.
constexpr off_t kReadAheadFrom = off_t{256} * 1024;

ReadFile ReadFile::open(const std::wstring& path, OpenOutcome& outcome) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) {
        outcome = path.empty() ? OpenOutcome::fileNotFound : OpenOutcome::otherError;
        return {};
    }
    return openNarrow(-1, narrow, outcome);
}

ReadFile ReadFile::openWithoutLink(const std::wstring& path, OpenOutcome& outcome) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) {
        outcome = path.empty() ? OpenOutcome::fileNotFound : OpenOutcome::otherError;
        return {};
    }
    return openNarrow(-1, narrow, outcome, false);
}

ReadFile ReadFile::openNarrow(std::intptr_t at, const std::string& path, OpenOutcome& outcome,
                              bool followLink) {
    const int dir = at >= 0 ? static_cast<int>(at) : AT_FDCWD;
    // Non-blocking so that a FIFO cannot hold the open; regular files ignore the flag.
    // A link refused by O_NOFOLLOW fails with ELOOP: otherError, something is there.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::openat(dir, path.c_str(), flags);
    if (fd < 0) {
        outcome = outcomeOf(errno, dir, path);
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        outcome = OpenOutcome::otherError;
        return {};
    }
    if (info.st_size > kReadAheadFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    outcome = OpenOutcome::opened;
    return ReadFile(fd, static_cast<std::uint64_t>(info.st_size));
}

DirectoryFiles::DirectoryFiles(const std::wstring& directory) {
    // No directory is no base: its files are never looked for below "/" instead.
    usable_ = !directory.empty() && appendNarrow(directory, path_);
    if (!usable_) return;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        handle_ = fd;
        path_.clear();
    } else {
        // Missing or not a directory: every open below it then says what kind of missing.
        path_ += '/';
    }
    base_ = path_.size();
}

DirectoryFiles::~DirectoryFiles() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

ReadFile DirectoryFiles::open(std::wstring_view relative, OpenOutcome& outcome) {
    path_.resize(base_);
    // Joined by name, "dir" + "/" + "/x" is dir/x: a leading "/" stays below the directory.
    while (!relative.empty() && relative.front() == L'/') relative.remove_prefix(1);
    if (relative.empty()) relative = L".";  // the directory itself, which is no file
    if (!usable_ || !appendNarrow(relative, path_)) {
        outcome = OpenOutcome::otherError;
        return {};
    }
    return ReadFile::openNarrow(handle_, path_, outcome);
}

ReadFile::~ReadFile() {
    close();
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

std::int64_t ReadFile::read(void* buffer, std::size_t capacity) {
    if (handle_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, capacity);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

void ReadFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace platform
