#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/encoding.h"
#include "platform/files.h"

namespace platform {
namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

OpenOutcome probeOpen(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    if (narrow.empty()) return path.empty() ? OpenOutcome::fileNotFound : OpenOutcome::otherError;
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return OpenOutcome::opened;
    }
    switch (errno) {
        case ENOENT:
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
    if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
    return wideFromNarrow(buffer);
}

std::wstring executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    return wideFromNarrow(parentOf(path));
}

bool clearReadOnly(const std::wstring& path) {
    const std::string narrow = narrowFromWide(path);
    struct stat info {};
    if (narrow.empty() || ::stat(narrow.c_str(), &info) != 0) return false;
    return ::chmod(narrow.c_str(), info.st_mode | S_IWUSR) == 0;
}

bool copyPermissions(const std::wstring& from, const std::wstring& to) {
    const std::string source = narrowFromWide(from);
    const std::string target = narrowFromWide(to);
    struct stat info {};
    if (source.empty() || target.empty() || ::stat(source.c_str(), &info) != 0) return false;
    return ::chmod(target.c_str(), info.st_mode & 0777) == 0;
}

}  // namespace platform
