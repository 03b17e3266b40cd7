#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <psapi.h>
#include <windows.h>

#include <cstdio>

#include "platform/system_info.h"

namespace platform {

bool is64BitSystem() {
    // A 64-bit program runs only on a 64-bit system; a 32-bit one is told by the system
    // whether it runs under WOW64, the 32-bit layer of a 64-bit Windows. (The older
    // test, whether the folder of 32-bit system files exists, needs a buffer and a path
    // to say the same.)
    if constexpr (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

OsVersion queryOsVersion() {
    OsVersion version;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The version query tells a program without a compatibility list 6.2 on every later
    // system; the kernel's own query tells the version the system really is, which is
    // what a crash report is read for. It lives in ntdll, always loaded, without an
    // import library in every toolchain: looked up by name.
    using RealVersionQuery = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE kernel = GetModuleHandleW(L"ntdll.dll");
    const auto realVersion = kernel ? reinterpret_cast<RealVersionQuery>(reinterpret_cast<void*>(
                                          GetProcAddress(kernel, "RtlGetVersion")))
                                    : nullptr;
    bool known = realVersion && realVersion(&info) == 0;
    if (!known) {
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        known = GetVersionExW(&info) != 0;
#pragma GCC diagnostic pop
    }
    if (!known) return version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.servicePack = info.szCSDVersion;
    return version;
}

bool queryMemoryStatus(MemoryStatus& status) {
    status = {};
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) return false;
    status.memoryLoad = memory.dwMemoryLoad;
    status.totalPhysical = memory.ullTotalPhys;
    status.availablePhysical = memory.ullAvailPhys;
    status.totalPageFile = memory.ullTotalPageFile;
    status.availablePageFile = memory.ullAvailPageFile;
    return true;
}

bool queryProcessMemory(ProcessMemoryCounters& counters) {
    counters = {};
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) return false;
    counters.workingSet = memory.WorkingSetSize;
    counters.pagefileUsage = memory.PagefileUsage;
    return true;
}

std::optional<std::string> localIpv4Address() {
    // Started and stopped around the query, so that it needs no other use of sockets.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return std::nullopt;
    std::optional<std::string> result;
    char host[260] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        const hostent* entry = gethostbyname(host);
        if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0]) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
            result = text;
        }
    }
    WSACleanup();
    return result;
}

LocalTime localTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
