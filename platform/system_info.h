// Facts about the machine and the running process, as crash reports carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// True when the operating system runs 64-bit programs natively.
bool is64BitSystem();

// The operating system's version as the version query reports it. Systems without a
// Windows version number report 0.0 and put their own name and release in servicePack.
struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    std::wstring servicePack;
};
OsVersion queryOsVersion();

// Machine-wide memory figures in bytes. The page file is the commit space the system
// offers: physical memory plus swap.
struct MemoryStatus {
    std::uint32_t memoryLoad = 0;  // percent of physical memory in use
    std::uint64_t totalPhysical = 0;
    std::uint64_t availablePhysical = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availablePageFile = 0;
};
// False (and the figures left at zero) when the system does not say.
[[nodiscard]] bool queryMemoryStatus(MemoryStatus& status);

// Memory of the calling process in bytes: what is resident, and what it has committed
// privately.
struct ProcessMemoryCounters {
    std::uint64_t workingSet = 0;
    std::uint64_t pagefileUsage = 0;
};
[[nodiscard]] bool queryProcessMemory(ProcessMemoryCounters& counters);

// Dotted IPv4 text of the first address the local host name resolves to; nothing when
// the host name cannot be read or resolved.
std::optional<std::string> localIpv4Address();

// The wall clock in local time. The first call loads the time zone; later calls need no
// heap, so a crash handler may use them once something has called it early.
struct LocalTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime localTimeNow();

}  // namespace platform
