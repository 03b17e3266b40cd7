#include "launcher/diagnostics/report_system_info.h"

#include "launcher/diagnostics/wc_log_record.h"
#include "platform/encoding.h"

namespace diagnostics {
namespace {

// Indexed by version code.
constexpr const wchar_t* kOsNames[] = {
    L"OS_UNKNOWN", L"OS_95",   L"OS_98",    L"OS_ME",   L"OS_NT351", L"OS_NT40", L"OS_2000",
    L"OS_XP",      L"OS_2003", L"OS_VISTA", L"OS_WIN7", L"OS_WIN8",  L"",        L"",
};

struct VersionPair {
    unsigned major, minor;
    int code;
};
constexpr VersionPair kVersions[] = {
    {4, 0, 1}, {4, 10, 2}, {4, 90, 3}, {3, 51, 4}, {5, 0, 6},  {5, 1, 7},
    {5, 2, 8}, {6, 0, 9},  {6, 1, 10}, {6, 2, 11}, {6, 3, 12}, {10, 0, 13},
};

constexpr std::int64_t kMegabyte = std::int64_t{1024} * 1024;

std::wstring megabytes(std::uint64_t bytes) {
    return std::to_wstring(static_cast<std::int64_t>(bytes) / kMegabyte);
}

}  // namespace

int osVersionCode = 0;

int GetOsVersionCode(unsigned major, unsigned minor) {
    for (const auto& version : kVersions) {
        if (version.major == major && version.minor == minor) return version.code;
    }
    return 0;
}

int GetOsVersionCode() {
    const platform::OsVersion version = platform::queryOsVersion();
    return GetOsVersionCode(version.major, version.minor);
}

std::wstring OsInfoText(int code, const std::wstring& servicePack) {
    const bool known = code >= 0 && code < static_cast<int>(std::size(kOsNames));
    return std::wstring(known ? kOsNames[code] : L"") + L" ServicePack : " + servicePack;
}

std::wstring GetOsInfoText() {
    const platform::OsVersion version = platform::queryOsVersion();
    return OsInfoText(GetOsVersionCode(version.major, version.minor), version.servicePack);
}

std::optional<std::string> GetLocalIpAddress() {
    return platform::localIpv4Address();
}

void AppendMemoryInfoText(std::wstring& text, const platform::MemoryStatus& status,
                          const platform::ProcessMemoryCounters& process, int versionCode) {
    text += L"\nTotal Mem : " + megabytes(status.totalPhysical) + L" MByte\n";
    if (versionCode <= 4) {
        text += L"Used Mem : " + std::to_wstring(status.memoryLoad) + L" %\n";
    } else {
        text += L"Used Mem : " + megabytes(process.workingSet) + L" MByte\n";
        text += L"Used VM : " + megabytes(process.pagefileUsage) + L" MByte\n";
    }
    // Differences taken as signed values: the page file can be smaller than memory.
    const auto total = static_cast<std::int64_t>(status.totalPageFile - status.totalPhysical);
    const auto available =
        static_cast<std::int64_t>(status.availablePageFile - status.totalPhysical);
    text += L"PF : " + std::to_wstring(total / kMegabyte - available / kMegabyte) + L" MB\n\n";
}

void GetMemoryInfoText(std::wstring& text) {
    platform::MemoryStatus status;
    platform::ProcessMemoryCounters process;
    // Figures the system does not give stay at zero, which the report shows as they are.
    (void)platform::queryMemoryStatus(status);
    (void)platform::queryProcessMemory(process);
    AppendMemoryInfoText(text, status, process, GetOsVersionCode());
}

void FillGlobalFields(WCLogGlobals& globals, const RegionCodeSource& regionCode) {
    const std::optional<std::string> address = GetLocalIpAddress();
    const std::wstring osInfo = GetOsInfoText();
    globals.Insert(L"Version", L"-1");
    globals.Insert(L"NationCode", regionCode ? regionCode() : std::wstring());
    globals.Insert(L"IPAddress", address ? platform::wideFromNarrow(*address) : L"(null)");
    globals.Insert(L"OSInfo", osInfo);
}

}  // namespace diagnostics
