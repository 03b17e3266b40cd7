#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/encoding.h"
#include "platform/files.h"

namespace platform {
namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/". A trailing slash is not stripped, so "a/b/"
// gives "a/b".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The umask, read without changing it: umask(2) can only set it, and setting it even for a
// moment would give files other threads create meanwhile the wrong mode. Linux states it
// in /proc; elsewhere the common default stands in.
mode_t processUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 022;
    unsigned mask = 022;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
    return static_cast<mode_t>(mask & 0777);
}

}  // namespace

OpenOutcome probeOpen(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    // A path that is not empty but cannot be converted must not pass for a missing one, so it
    // counts as otherError.
    if (narrow.empty()) return path.empty() ? OpenOutcome::fileNotFound : OpenOutcome::otherError;
    // O_NONBLOCK keeps the probe from waiting on a FIFO that has no writer.
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return OpenOutcome::opened;
    }
    switch (errno) {
        case ENOENT:
            // ENOENT is the same for a missing entry and a missing directory above it; looking at
            // the parent tells them apart.
            return isDirectory(parentOf(narrow)) ? OpenOutcome::fileNotFound
                                                 : OpenOutcome::pathNotFound;
        case ENOTDIR:
            return OpenOutcome::pathNotFound;
        default:
            return OpenOutcome::otherError;
    }
}

std::wstring currentDirectory() {
    char buffer[PATH_MAX];
    // A removed directory fails here (ENOENT) rather than giving a name that no longer
    // leads anywhere.
    if (::getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return {};
    return wideFromNarrow(buffer);
}

std::string currentDirectoryProblem() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        if (errno == ENOENT) return "the current directory was removed";
        return std::string("the current directory cannot be read: ") + std::strerror(errno);
    }
    // Linux may put "(unreachable)" before the name when the directory lies outside the process's
    // root.
    if (buffer[0] != '/') return "the current directory is not reachable from the root";
    if (wideFromNarrow(buffer).empty()) return "the current directory's name is not valid UTF-8";
    return {};
}

std::wstring executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    const std::string path(buffer, static_cast<std::size_t>(length));
    return wideFromNarrow(parentOf(path));
}

bool clearReadOnly(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    struct stat info {};
    // Not through a link: the file it points to is none of the installation's.
    if (narrow.empty() || ::lstat(narrow.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::chmod(narrow.c_str(), info.st_mode | S_IWUSR) == 0;
}

std::FILE* createOwnFile(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    struct stat info {};
    if (::lstat(narrow.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        ::unlink(narrow.c_str());  // what cannot be removed fails the opening below
    // O_NOFOLLOW and O_NONBLOCK for what is put there meanwhile.
    constexpr int kFlags =
        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(narrow.c_str(), kFlags, 0666);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return file;
}

bool removeFile(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) return false;
    // remove deletes a file or an empty directory; ENOENT means there was nothing to delete.
    return ::remove(narrow.c_str()) == 0 || errno == ENOENT;
}

EntryKind entryAt(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    struct stat info {};
    if (narrow.empty() || ::lstat(narrow.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::none : EntryKind::other;
    return S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other;
}

std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory) {
    const std::string narrow = narrowFromWide(directory);
    struct statvfs info {};
    if (narrow.empty() || ::statvfs(narrow.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes, and widening it first keeps the product in 64
    // bits: 1000 blocks of 4096 give 4096000.
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

bool isDirectory(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    return !narrow.empty() && isDirectory(narrow);
}

bool isDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

bool isHeldByOther(int) {
    return false;
}

bool makeDirectories(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) return false;
    // Every prefix that ends before a slash, then the whole path; "a//b" and a trailing
    // slash make empty steps, which are skipped.
    for (std::size_t end = narrow.find('/', 1);; end = narrow.find('/', end + 1)) {
        // "made//x/" gives the steps "made", "made/", "made//x" and "made//x/"; the two ending in
        // a slash are skipped. The search starts at 1, so a leading slash is no step of its own.
        const std::string prefix = narrow.substr(0, end);
        // Creating first and accepting EEXIST afterwards lets another process make the same level
        // meanwhile. A plain file of that name still fails.
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0 &&
            !(errno == EEXIST && isDirectory(prefix))) {
            return false;
        }
        if (end == std::string::npos) return true;
    }
}

bool copyPermissions(const std::wstring& from, const std::wstring& to) {
    const std::string source = narrowFromWide(from);
    const std::string target = narrowFromWide(to);
    struct stat info {};
    if (source.empty() || target.empty() || ::stat(source.c_str(), &info) != 0) return false;
    // A source mode of 04750 sets 0750 on the target, replacing its old bits rather than adding to
    // them.
    return ::chmod(target.c_str(), info.st_mode & 0777) == 0;
}

bool setPermissionBits(const std::wstring& path, unsigned mode) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) return false;
    return ::chmod(narrow.c_str(), static_cast<mode_t>(mode & 0777 & ~processUmask())) == 0;
}

bool pathFits(std::string_view narrowPath) {
    return narrowPath.size() < PATH_MAX;
}

std::optional<std::string> ansiPathFor(const std::wstring& path) {
    std::string narrow = narrowFromWide(path);
    if (narrow.empty() && !path.empty()) return std::nullopt;
    return narrow;
}

}  // namespace platform
