/*
 * Checks how the report path is derived from a program path, and checks ProcessMemoryReader
 * against the test process itself. The reader tests use addresses known in advance: a local
 * variable, a function of this program, a C library function, and 0x10, where nothing is mapped.
 */
#include "launcher/diagnostics/crash_reporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace diagnostics {
namespace {

TEST(CrashReportPath, ExtensionIsReplacedOrAdded) {
    struct Case {
        const wchar_t* program;
        const wchar_t* report;
    };
    // Both kinds of slash end the directory part. An extension of three or more characters is
    // replaced whole, so "bin4" becomes "RPT", while "ex" gives an empty path.
    const Case cases[] = {
        {L"C:\\Game\\launcher.exe", L"C:\\Game\\launcher.RPT"},
        {L"/opt/game/launcher/launcher", L"/opt/game/launcher/launcher.RPT"},
        // A dot in a directory name is no extension of the program.
        {L"/opt/game.v2/launcher/launcher", L"/opt/game.v2/launcher/launcher.RPT"},
        {L"/opt/game/launcher.bin4", L"/opt/game/launcher.RPT"},
        {L"/opt/game/launcher.ex", L""},  // too short an extension: no report
        {L"/opt/game/launcher.", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CrashReportPathFor(c.program), c.report) << c.program;
}

int aFunctionOfThisProgram() {
    return 7;
}

TEST(ProcessMemoryReader, SeesTheLiveAddressSpace) {
    ProcessMemoryReader memory;
    // Volatile keeps the value in memory, so the bytes read through its address are the ones
    // compared.
    volatile std::uint64_t local = 0x1122334455667788;
    const auto localAddress = reinterpret_cast<std::uint64_t>(&local);
    EXPECT_TRUE(memory.isWritable(localAddress, sizeof local));
    std::uint64_t copy = 0;
    ASSERT_TRUE(memory.read(localAddress, &copy, sizeof copy));
    EXPECT_EQ(copy, 0x1122334455667788u);

    const auto code = reinterpret_cast<std::uint64_t>(&aFunctionOfThisProgram);
    // Program code is mapped without write access, so it is refused although it can be read.
    EXPECT_FALSE(memory.isWritable(code, 8));
    EXPECT_FALSE(memory.isWritable(0x10, 8));
    EXPECT_FALSE(memory.read(0x10, &copy, 1));

    platform::MemoryRegion nothing;
    // The query succeeds for an unmapped address and describes it as free; makeReadWrite then
    // refuses it because it is not committed.
    ASSERT_TRUE(memory.queryRegion(0x10, nothing));
    EXPECT_EQ(nothing.state, platform::kMemFree);
    EXPECT_FALSE(memory.makeReadWrite(nothing));
}

TEST(ProcessMemoryReader, ResolvesCodeToTheProgramAndItsSegment) {
    ProcessMemoryReader memory;
    platform::ModuleAddress where;
    memory.resolveModule(reinterpret_cast<std::uint64_t>(&aFunctionOfThisProgram), where);
    char self[4096];
    ASSERT_TRUE(platform::executablePath(self, sizeof self));
    EXPECT_TRUE(where.moduleFound);
    EXPECT_STREQ(where.path, self);
    // Segments count from 1; 0 means that none was found.
    EXPECT_GE(where.segment, 1u);

    // Not one the sanitizers wrap, so it really lies in the C library.
    memory.resolveModule(
        reinterpret_cast<std::uint64_t>(static_cast<std::div_t (*)(int, int)>(&std::div)), where);
    EXPECT_NE(std::strstr(where.path, "libc"), nullptr) << where.path;

    // The same result object is used again on purpose: the path and segment of the library must be
    // cleared when no module is found.
    memory.resolveModule(0x10, where);
    EXPECT_FALSE(where.moduleFound);
    EXPECT_STREQ(where.path, "");
    EXPECT_EQ(where.segment, 0u);
}

}  // namespace
}  // namespace diagnostics
