// Other processes on the machine: finding stale launchers of this installation and
// ending them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file a process runs, in the forms the system can compare.
struct ExecutableFile {
    std::wstring path;   // full path as the system names it; empty when it cannot be read
    std::string fileId;  // device and inode on POSIX; empty where the system gives none
};

// True when both name one and the same file: on POSIX the same device and inode, or the
// same path (an executable replaced on disk keeps its path, not its inode); on Windows
// the same path, letter case folded as Windows folds it. Unreadable ones match nothing.
bool sameExecutable(const ExecutableFile& a, const ExecutableFile& b);

struct ProcessInfo {
    std::uint32_t id = 0;
    std::wstring executableName;  // base name of the executable file, as the OS spells it
    // The user the process runs for, as an opaque text to compare with currentUser()
    // (the real user id on POSIX). Empty when it cannot be read.
    std::wstring owner;
    ExecutableFile executable;
    // The folder it runs in (a launcher runs in its installation) where the system tells
    // another process's; empty where it does not (Windows).
    std::wstring folder;
};

// The process list as a seam: the launcher asks this interface, tests hand in their own.
// Every operation that acts on a process first checks that its id still names a process
// with the same executable and owner: between the snapshot and the call the process may
// have ended and its id gone to another.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual std::uint32_t currentProcessId() const = 0;
    // The user this process runs for, in the form of ProcessInfo::owner.
    virtual std::wstring currentUser() const = 0;
    // The file this process runs.
    virtual ExecutableFile ownExecutable() const = 0;
    // The folder this process runs in, in the form of ProcessInfo::folder.
    virtual std::wstring ownFolder() const = 0;
    // Every process that can be inspected; empty optional when no list can be taken.
    virtual std::optional<std::vector<ProcessInfo>> snapshot() const = 0;
    // Asks the process to end on its own: SIGTERM on POSIX; on Windows WM_CLOSE to its
    // top-level windows, or, for a launcher without any, its end-request event (see
    // termination_watch.h). False when it cannot be asked or is no longer that process.
    [[nodiscard]] virtual bool askToEnd(const ProcessInfo& process) = 0;
    // Ends the process at once. False when it cannot be opened for termination or is no
    // longer that process.
    [[nodiscard]] virtual bool terminate(const ProcessInfo& process) = 0;
    // True while the process still runs (and is still that process).
    virtual bool stillRunning(const ProcessInfo& process) const = 0;
};

// The table of the running system.
ProcessTable& systemProcessTable();

// Executable name of the launcher itself on this platform ("launcher.exe" on Windows).
std::wstring_view launcherExecutableName();

}  // namespace platform
