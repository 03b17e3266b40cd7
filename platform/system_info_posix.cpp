/*
 * Answers the queries from uname, two /proc files, the resolver and the C library's clock. Both
 * memory queries go through readKibFields, which fills local variables that are copied to the
 * caller's structure only once all the requested fields were found. A failure therefore leaves
 * that structure zeroed, never half filled.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/encoding.h"
#include "platform/system_info.h"

namespace platform {
namespace {

// Reads "Name:   <number> kB" lines of a /proc status file into the named slots.
struct KibField {
    // The name stands without its colon, and the number goes through the pointer, so the variable
    // behind it has to outlive the read.
    const char* name;
    std::uint64_t* bytes;
    bool found = false;
};

template <std::size_t N>
[[nodiscard]] bool readKibFields(const char* path, KibField (&fields)[N]) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        for (auto& field : fields) {
            const std::size_t length = std::strlen(field.name);
            // The colon must follow directly, so a name matches whole: "Mem" would not take the
            // line "MemTotal:".
            if (std::strncmp(line, field.name, length) != 0 || line[length] != ':') continue;
            unsigned long long kib = 0;
            // Leading blanks are skipped and the unit is ignored: "MemTotal:   2048 kB" stores
            // 2048 * 1024 = 2097152 bytes.
            if (std::sscanf(line + length + 1, "%llu", &kib) == 1) {
                *field.bytes = kib * 1024;
                field.found = true;
            }
        }
    }
    std::fclose(file);
    // One absent field fails the whole read, although others may have been stored by then.
    for (const auto& field : fields) {
        if (!field.found) return false;
    }
    return true;
}

}  // namespace

bool is64BitSystem() {
    struct utsname name {};
    if (::uname(&name) != 0) return false;
    const std::string_view machine = name.machine;  // x86_64, aarch64, ppc64le, s390x ...
    // s390x is a 64-bit machine without "64" in its name, hence the separate test; i686 gives
    // false.
    return machine.find("64") != std::string_view::npos || machine == "s390x";
}

OsVersion queryOsVersion() {
    OsVersion version;
    struct utsname name {};
    if (::uname(&name) == 0) {
        version.servicePack = wideFromNarrow(std::string(name.sysname) + " " + name.release);
    }
    return version;
}

bool queryMemoryStatus(MemoryStatus& status) {
    status = {};
    std::uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    KibField fields[] = {{"MemTotal", &total},
                         {"MemAvailable", &available},
                         {"SwapTotal", &swapTotal},
                         {"SwapFree", &swapFree}};
    // A total of zero is refused here because the percentage below divides by it.
    if (!readKibFields("/proc/meminfo", fields) || total == 0) return false;
    status.totalPhysical = total;
    status.availablePhysical = available;
    status.totalPageFile = total + swapTotal;
    status.availablePageFile = available + swapFree;
    // Multiplied before dividing, or the integer quotient would nearly always be 0: with 16000 in
    // total and 4000 available, 12000 * 100 / 16000 gives 75.
    status.memoryLoad = static_cast<std::uint32_t>((total - available) * 100 / total);
    return true;
}

bool queryProcessMemory(ProcessMemoryCounters& counters) {
    counters = {};
    std::uint64_t resident = 0, data = 0, stack = 0;
    KibField fields[] = {{"VmRSS", &resident}, {"VmData", &data}, {"VmStk", &stack}};
    if (!readKibFields("/proc/self/status", fields)) return false;
    counters.workingSet = resident;
    // Data and stack segments together serve as the privately committed memory.
    counters.pagefileUsage = data + stack;
    return true;
}

std::optional<std::string> localIpv4Address() {
    char host[260] = {};
    // The last byte is held back and stays zero, so the name is terminated even if it was cut off.
    if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    // The cast holds because the hints ask for AF_INET only. inet_ntop writes into text, so the
    // list can be freed before the result is returned.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok) return std::nullopt;
    return std::string(text);
}

LocalTime localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    LocalTime time;
    if (!::localtime_r(&now, &parts)) return time;
    // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 become 1999 and 12.
    time.year = static_cast<unsigned>(parts.tm_year + 1900);
    time.month = static_cast<unsigned>(parts.tm_mon + 1);
    time.day = static_cast<unsigned>(parts.tm_mday);
    time.hour = static_cast<unsigned>(parts.tm_hour);
    time.minute = static_cast<unsigned>(parts.tm_min);
    time.second = static_cast<unsigned>(parts.tm_sec);
    return time;
}

}  // namespace platform
