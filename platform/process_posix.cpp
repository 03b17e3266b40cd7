#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/encoding.h"
#include "platform/process.h"

namespace platform {
namespace {

// The file behind /proc/PID/exe: where it lies and which file it is. Empty when the
// link cannot be read (a kernel thread, a zombie, or not ours to read).
ExecutableFile executableOf(const std::string& pid) {
    const std::string link = "/proc/" + pid + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    std::string path(target, static_cast<std::size_t>(length));
    // A replaced executable is still the same program to the user.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    ExecutableFile file{wideFromNarrow(path), {}};
    struct stat status {};
    if (::stat(link.c_str(), &status) == 0) {
        file.fileId = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }
    return file;
}

// The real user id, the first number of the "Uid:" line; empty when unreadable.
std::wstring ownerOf(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    while (status >> key) {
        if (key == "Uid:") {
            unsigned long uid = 0;
            if (status >> uid) return std::to_wstring(uid);
            break;
        }
        status.ignore(LONG_MAX, '\n');
    }
    return L"";
}

// The target of /proc/PID/cwd; empty when it cannot be read.
std::wstring folderOf(const std::string& pid) {
    const std::string link = "/proc/" + pid + "/cwd";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return L"";
    return wideFromNarrow(std::string(target, static_cast<std::size_t>(length)));
}

std::optional<ProcessInfo> describe(std::uint32_t id) {
    const std::string pid = std::to_string(id);
    ExecutableFile file = executableOf(pid);
    if (file.path.empty()) return std::nullopt;
    std::wstring name = file.path.substr(file.path.find_last_of(L'/') + 1);
    return ProcessInfo{id, std::move(name), ownerOf(pid), std::move(file), folderOf(pid)};
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++ callers.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

[[nodiscard]] bool sendSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool sameProcess(const std::optional<ProcessInfo>& now, const ProcessInfo& expected) {
    return now && !now->owner.empty() && now->owner == expected.owner &&
           now->executableName == expected.executableName &&
           now->executable.path == expected.executable.path &&
           now->executable.fileId == expected.executable.fileId;
}

// The pidfd holds on to the process that has the id now. Whatever /proc shows for the
// id afterwards is that process while it lives; if it has ended meanwhile, the signal
// through the pidfd goes nowhere, even when the id went to another process.
bool signalProcess(const ProcessInfo& process, int signal) {
    const pid_t pid = static_cast<pid_t>(process.id);
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        // A kernel without pidfds: the same check, with a small window before kill.
        if (errno != ENOSYS) return false;
        return sameProcess(describe(process.id), process) && ::kill(pid, signal) == 0;
    }
    const bool sent = sameProcess(describe(process.id), process) && sendSignal(pidfd, signal);
    ::close(pidfd);
    return sent;
}

class ProcTable final : public ProcessTable {
public:
    std::uint32_t currentProcessId() const override {
        return static_cast<std::uint32_t>(::getpid());
    }

    std::wstring currentUser() const override { return std::to_wstring(::getuid()); }

    ExecutableFile ownExecutable() const override { return executableOf("self"); }

    std::wstring ownFolder() const override { return folderOf("self"); }

    std::optional<std::vector<ProcessInfo>> snapshot() const override {
        std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
        if (!proc) return std::nullopt;
        std::vector<ProcessInfo> processes;
        while (const dirent* entry = ::readdir(proc.get())) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (*end != '\0' || id == 0 || id > UINT32_MAX) continue;
            if (auto process = describe(static_cast<std::uint32_t>(id))) {
                processes.push_back(std::move(*process));
            }
        }
        return processes;
    }

    bool askToEnd(const ProcessInfo& process) override { return signalProcess(process, SIGTERM); }

    bool terminate(const ProcessInfo& process) override { return signalProcess(process, SIGKILL); }

    // A zombie has no executable to read: it has ended, whether reaped or not.
    bool stillRunning(const ProcessInfo& process) const override {
        return sameProcess(describe(process.id), process);
    }
};

}  // namespace

bool sameExecutable(const ExecutableFile& a, const ExecutableFile& b) {
    if (!a.fileId.empty() && a.fileId == b.fileId) return true;
    return !a.path.empty() && a.path == b.path;
}

ProcessTable& systemProcessTable() {
    static ProcTable table;
    return table;
}

std::wstring_view launcherExecutableName() {
    return L"launcher";
}

}  // namespace platform
