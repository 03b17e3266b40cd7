#include "launcher/diagnostics/report_system_info.h"

#include <gtest/gtest.h>

#include "platform/encoding.h"

namespace diagnostics {
namespace {

TEST(OsVersion, ReportedPairsMapToCodesAndNames) {
    struct Case {
        unsigned major, minor;
        int code;
        const wchar_t* info;
    };
    const Case cases[] = {
        {4, 0, 1, L"OS_95 ServicePack : "},      {4, 10, 2, L"OS_98 ServicePack : "},
        {4, 90, 3, L"OS_ME ServicePack : "},     {3, 51, 4, L"OS_NT351 ServicePack : "},
        {5, 1, 7, L"OS_XP ServicePack : "},      {6, 1, 10, L"OS_WIN7 ServicePack : "},
        {6, 2, 11, L"OS_WIN8 ServicePack : "},   {6, 3, 12, L" ServicePack : "},
        {10, 0, 13, L" ServicePack : "},         {0, 0, 0, L"OS_UNKNOWN ServicePack : "},
        {6, 4, 0, L"OS_UNKNOWN ServicePack : "},
    };
    for (const auto& c : cases) {
        const int code = GetOsVersionCode(c.major, c.minor);
        EXPECT_EQ(code, c.code) << c.major << "." << c.minor;
        EXPECT_EQ(OsInfoText(code, L""), c.info);
    }
    EXPECT_EQ(OsInfoText(10, L"Service Pack 1"), L"OS_WIN7 ServicePack : Service Pack 1");
}

TEST(OsVersion, ThisSystemHasNoWindowsVersionAndNamesItselfInstead) {
    const auto version = platform::queryOsVersion();
    EXPECT_EQ(GetOsVersionCode(), 0);
    EXPECT_EQ(version.servicePack.rfind(L"Linux ", 0), 0u);
    EXPECT_EQ(GetOsInfoText(), L"OS_UNKNOWN ServicePack : " + version.servicePack);
}

TEST(MemoryInfo, OldSystemsShowTheLoadAndNewerOnesTheProcessFigures) {
    constexpr std::uint64_t MB = 1024 * 1024;
    platform::MemoryStatus status;
    status.memoryLoad = 37;
    status.totalPhysical = 2048 * MB + 5;
    // Page file 1.5 MB above memory, available half a megabyte below it: the two
    // differences are truncated toward zero separately (1 and 0).
    status.totalPageFile = status.totalPhysical + MB + MB / 2;
    status.availablePageFile = status.totalPhysical - MB / 2;
    platform::ProcessMemoryCounters process{300 * MB + 1, 120 * MB};

    std::wstring old = L"MemInfo = ";
    AppendMemoryInfoText(old, status, process, 4);
    EXPECT_EQ(old, L"MemInfo = \nTotal Mem : 2048 MByte\nUsed Mem : 37 %\nPF : 1 MB\n\n");

    std::wstring newer;
    AppendMemoryInfoText(newer, status, process, 5);
    EXPECT_EQ(
        newer,
        L"\nTotal Mem : 2048 MByte\nUsed Mem : 300 MByte\nUsed VM : 120 MByte\nPF : 1 MB\n\n");
}

TEST(MemoryInfo, LiveFiguresAreFilled) {
    platform::MemoryStatus status;
    platform::ProcessMemoryCounters process;
    ASSERT_TRUE(platform::queryMemoryStatus(status));
    ASSERT_TRUE(platform::queryProcessMemory(process));
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_GT(process.workingSet, 0u);
}

}  // namespace
}  // namespace diagnostics
