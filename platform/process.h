// Other processes on the machine: finding stale launchers and ending them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcessInfo {
    std::uint32_t id = 0;
    std::wstring executableName;  // base name of the executable file, as the OS spells it
    // The user the process runs for, as an opaque text to compare with currentUser()
    // (the real user id on POSIX). Empty when it cannot be read.
    std::wstring owner;
};

// The process list as a seam: the launcher asks this interface, tests hand in their own.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual std::uint32_t currentProcessId() const = 0;
    // The user this process runs for, in the form of ProcessInfo::owner.
    virtual std::wstring currentUser() const = 0;
    // Every process that can be inspected; empty optional when no list can be taken.
    virtual std::optional<std::vector<ProcessInfo>> snapshot() const = 0;
    // Ends the process at once, provided its id still names a process with the same
    // executable name and owner: between the snapshot and this call the process may
    // have ended and its id gone to another. False when it cannot be opened for
    // termination or is no longer that process.
    [[nodiscard]] virtual bool terminate(const ProcessInfo& process) = 0;
};

// The table of the running system.
ProcessTable& systemProcessTable();

// Executable name of the launcher itself on this platform ("launcher.exe" on Windows).
std::wstring_view launcherExecutableName();

}  // namespace platform
