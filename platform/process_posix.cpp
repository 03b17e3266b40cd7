#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/encoding.h"
#include "platform/process.h"

namespace platform {
namespace {

std::optional<std::wstring> executableNameOf(const char* pid) {
    const std::string link = std::string("/proc/") + pid + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;  // kernel thread, zombie or not ours to read
    std::string path(target, static_cast<std::size_t>(length));
    // A replaced executable is still the same program to the user.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return wideFromNarrow(path.substr(path.find_last_of('/') + 1));
}

class ProcTable final : public ProcessTable {
public:
    std::uint32_t currentProcessId() const override {
        return static_cast<std::uint32_t>(::getpid());
    }

    std::optional<std::vector<ProcessInfo>> snapshot() const override {
        std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
        if (!proc) return std::nullopt;
        std::vector<ProcessInfo> processes;
        while (const dirent* entry = ::readdir(proc.get())) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (*end != '\0' || id == 0 || id > UINT32_MAX) continue;
            if (auto name = executableNameOf(entry->d_name)) {
                processes.push_back({static_cast<std::uint32_t>(id), std::move(*name)});
            }
        }
        return processes;
    }

    bool terminate(std::uint32_t id) override {
        return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
    }
};

}  // namespace

ProcessTable& systemProcessTable() {
    static ProcTable table;
    return table;
}

std::wstring_view launcherExecutableName() {
    return L"launcher";
}

}  // namespace platform
