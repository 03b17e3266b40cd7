/*
 * Checks the crash report text against recorded registers and memory, so the expected strings can
 * be fixed in advance. The stack tests fill a RecordedMemory with regions and their bytes, pass it
 * with a register record to the Write functions, and compare what a TextSink collected.
 * RecordedMemory answers region and read queries from its list of areas, resolves modules from one
 * fixed address range, and counts protection changes so that a test can see them undone.
 * Registers, stack bytes and expected strings depend on one another: moving the stack or changing
 * a register value means changing the expected text as well.
 */
#include "launcher/diagnostics/crash_report_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace diagnostics {
namespace {

using platform::MemoryRegion;

// Joins the pieces in the order they arrive, so the comparisons do not depend on how the writer
// splits its text.
class TextSink final : public ReportSink {
public:
    void write(const wchar_t* piece, std::size_t length) override { text.append(piece, length); }
    std::wstring text;
};

// Recorded memory: regions with their bytes, and one module.
class RecordedMemory final : public MemoryReader {
public:
    // The region's size and the number of bytes are separate: a region can be known to a query and
    // still have nothing to read.
    struct Area {
        MemoryRegion region;
        std::vector<unsigned char> bytes;  // empty for regions that cannot be read
        // Off by default, so a dump that reaches such a region has to describe it instead of
        // reading on.
        bool canBeMadeReadable = false;
    };
    std::vector<Area> areas;
    // The double never changes a region's protect value, and read() does not look at it, so these
    // counts are the only trace of a change and its undoing.
    int protectionChanges = 0, restores = 0;

    bool queryRegion(std::uint64_t address, MemoryRegion& region) override {
        const Area* area = find(address);
        if (!area) return false;
        region = area->region;
        return true;
    }
    bool makeReadWrite(const MemoryRegion& region) override {
        // Looked up by the region's base, so the caller has to pass a region as queryRegion
        // returned it.
        const Area* area = find(region.base);
        if (!area || !area->canBeMadeReadable) return false;
        ++protectionChanges;
        return true;
    }
    void restoreProtection(const MemoryRegion&) override { ++restores; }
    bool isWritable(std::uint64_t address, std::size_t size) override {
        const Area* area = find(address);
        // The whole range must fit in the area that holds its first byte; a range running on into
        // a neighbouring area is refused, even if that one is writable too.
        return area && (area->region.protect & platform::kPageReadWrite) &&
               address + size <= area->region.base + area->region.size;
    }
    bool read(std::uint64_t address, void* out, std::size_t size) override {
        const Area* area = find(address);
        // Bounded by the recorded bytes, not by the region's size, so an area without bytes fails
        // here instead of copying past the end of an empty vector.
        if (!area || address + size > area->region.base + area->bytes.size()) return false;
        std::memcpy(out, area->bytes.data() + (address - area->region.base), size);
        return true;
    }
    // The program image at 0x00400000, its first section at 0x00401000.
    void resolveModule(std::uint64_t address, platform::ModuleAddress& result) override {
        // Cleared first, so an address outside the image leaves no module, path or segment from an
        // earlier call.
        result = {};
        if (address < 0x00400000 || address >= 0x00410000) return;
        result.moduleFound = true;
        std::strcpy(result.path, "C:\\Game\\launcher.exe");
        // An address in the image but below the first section keeps segment 0 and offset 0. For
        // example, 0x00401234 gives segment 1, offset 0x234, while 0x00400500 gives only the
        // module.
        if (address >= 0x00401000) result.segment = 1, result.offset = address - 0x00401000;
    }

private:
    const Area* find(std::uint64_t address) const {
        for (const auto& area : areas) {
            // The end is exclusive: 0x00130000 belongs to the region that starts there, not to the
            // stack that ends there. With overlapping areas the first one added would win.
            if (address >= area.region.base && address < area.region.base + area.region.size) {
                return &area;
            }
        }
        return nullptr;
    }
};

// Builds a region that is its own allocation. A free one gets no allocation base, allocation
// protection or type, which is why the expected block for free memory has no AllocationProtect or
// Type line.
MemoryRegion region(std::uint64_t base, std::uint64_t size, std::uint32_t protect,
                    std::uint32_t state = platform::kMemCommit) {
    MemoryRegion r;
    r.base = base;
    r.allocationBase = state == platform::kMemFree ? 0 : base;
    r.allocationProtect = state == platform::kMemFree ? 0u : protect;
    r.size = size;
    r.protect = protect;
    r.state = state;
    r.type = state == platform::kMemFree ? 0u : std::uint32_t{platform::kMemPrivate};
    return r;
}

// Small, zero and all-ones values show the padding to eight digits. The instruction pointer lies
// in the recorded module's first section, and the stack pointer lies 48 bytes below 0x00130000
// with the frame pointer 16 above it, matching shortStack().
platform::CpuRegisters registers32() {
    platform::CpuRegisters r;
    r.bits = 32;
    r.ax = 0x11, r.bx = 0x22223333, r.cx = 0, r.dx = 0xFFFFFFFF, r.si = 0x1000, r.di = 0xABCDEF01;
    r.ip = 0x00401234, r.sp = 0x0012FFD0, r.bp = 0x0012FFE0, r.flags = 0x10246;
    r.cs = 0x1B, r.ss = 0x23, r.ds = 0x23, r.es = 0x23, r.fs = 0x3B, r.gs = 0;
    return r;
}

// The last 48 bytes of a stack that ends at 0x00130000, with two frames in it, and
// nothing mapped above it.
RecordedMemory shortStack() {
    RecordedMemory memory;
    std::vector<unsigned char> bytes(0x1000);
    // Each byte holds its distance from the stack pointer, so a shifted or skipped byte shows at
    // once in the dump.
    for (std::size_t i = 0; i < 48; ++i) bytes[0xFD0 + i] = static_cast<unsigned char>(i);
    // Little-endian: F0 FF 12 00 is the link 0x0012FFF0, and 00 15 40 00 is the return address
    // 0x00401500. They replace the counting bytes 10 to 17, so the second dump row goes on with
    // 18.
    const unsigned char frames[] = {0xF0, 0xFF, 0x12, 0x00, 0x00, 0x15, 0x40, 0x00};
    std::memcpy(&bytes[0xFE0], frames, sizeof frames);  // EBP -> next frame, return address
    std::memset(&bytes[0xFF0], 0, 4);                   // the outermost frame's link: null
    memory.areas.push_back({region(0x0012F000, 0x1000, platform::kPageReadWrite), bytes});
    // The free region has no bytes and cannot be made readable, so the dump has to stop at
    // 0x00130000.
    memory.areas.push_back(
        {region(0x00130000, 0x10000, platform::kPageNoAccess, platform::kMemFree), {}});
    return memory;
}

// The fault address equals the instruction pointer, so the fault line and the first call stack
// line must agree. The one-digit month, day and time parts show the zero padding.
const CrashFacts kFacts{registers32(), 0x00401234, {2024, 3, 5, 7, 8, 9}};

TEST(CrashReportFormat, RecordedThirtyTwoBitCrashGivesTheClassicReport) {
    RecordedMemory memory = shortStack();
    TextSink file;
    WriteCrashReport(kFacts, memory, file);
    // Only 48 bytes can be read, which gives three rows of 16 and then the block for the region
    // that ended the dump. DumpSize still gives the full kStackDumpSize. The call stack has two
    // lines because the link at 0x0012FFF0 is null.
    const std::wstring expected =
        L"ExceptionTime: 2024-03-05 [07:08:09]\n"
        L"Fault address:  00401234 01:00000234 C:\\Game\\launcher.exe\n"
        L"\nRegisters:\n"
        L"EAX:00000011\nEBX:22223333\nECX:00000000\nEDX:FFFFFFFF\nESI:00001000\nEDI:ABCDEF01\n"
        L"CS:EIP:001B:00401234\n"
        L"SS:ESP:0023:0012FFD0  EBP:0012FFE0\n"
        L"DS:0023  ES:0023  FS:003B  GS:0000\n"
        L"Flags:00010246\n"
        L"\nCall stack:\n"
        L"Address   Frame     Logical addr  Module\n"
        L"00401234  0012FFE0  0001:00000234 C:\\Game\\launcher.exe\n"
        L"00401500  0012FFF0  0001:00000500 C:\\Game\\launcher.exe\n"
        L"\n"
        L"StackDump:\nStackBase: 0012FFD0\nDumpSize: 2048"
        L"\n0x0012FFD0: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
        L"\n0x0012FFE0: F0 FF 12 00 00 15 40 00 18 19 1A 1B 1C 1D 1E 1F "
        L"\n0x0012FFF0: 00 00 00 00 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F "
        L"\n===========================================================\n"
        L"BaseAddress : 00130000\n"
        L"AllocationBase : 00000000\n"
        L"RegionSize : 00010000\n"
        L"State : MEM_FREE\n"
        L"Protect : PAGE_NOACCESS\n"
        L"===========================================================\n"
        L"\n";
    EXPECT_EQ(file.text, expected);
}

// The record's pieces leave out what only the file carries: the "ExceptionTime: " label, the
// module path on the fault line, and the dump's heading, region block and last line feed.
TEST(CrashReportFormat, ContextsCarryTheSameFactsWithoutTheFileFrame) {
    RecordedMemory memory = shortStack();
    TextSink time, fault, stack, dump;
    WriteTimeContext(kFacts, time);
    WriteFaultContext(kFacts, memory, fault);
    WriteCallStack(kFacts.registers, memory, stack);
    WriteStackDump(kFacts.registers, memory, dump, false);
    EXPECT_EQ(time.text, L"2024-03-05 [07:08:09]");
    EXPECT_EQ(fault.text, L"00401234 01:00000234\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the frame lines themselves are compared in the full report.
    EXPECT_EQ(stack.text.rfind(L"Address   Frame     Logical addr  Module\n00401234  ", 0), 0u);
    EXPECT_EQ(dump.text,
              L"\nStackBase: 0012FFD0\nDumpSize: 2048"
              L"\n0x0012FFD0: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
              L"\n0x0012FFE0: F0 FF 12 00 00 15 40 00 18 19 1A 1B 1C 1D 1E 1F "
              L"\n0x0012FFF0: 00 00 00 00 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F ");
}

TEST(CrashReportFormat, FramePointerThatPointsNowhereGivesOneLine) {
    RecordedMemory memory = shortStack();
    // No area holds 0x10, so nothing can be read through it. At 0x0012FFE2 the memory is readable,
    // but the link stored there is 0x0012FFF2, which is not a multiple of four.
    for (const std::uint64_t bp : {0x00000010u, 0x0012FFE2u /* misaligned link target */}) {
        platform::CpuRegisters r = registers32();
        r.bp = bp;
        if (bp == 0x0012FFE2u) {
            // A frame whose link is misaligned: the walk stops after the first line.
            const unsigned char link[] = {0xF2, 0xFF, 0x12, 0x00};
            std::memcpy(&memory.areas[0].bytes[0xFE2], link, 4);
        }
        TextSink stack;
        WriteCallStack(r, memory, stack);
        // The faulting line comes from the registers alone, so it appears even when the frame
        // pointer is useless.
        const std::wstring first = L"00401234  " +
                                   std::wstring(bp == 0x10 ? L"00000010" : L"0012FFE2") +
                                   L"  0001:00000234 C:\\Game\\launcher.exe\n";
        EXPECT_EQ(stack.text, L"Address   Frame     Logical addr  Module\n" + first);
    }
}

// A stack of `frames` frames, 16 bytes apart from 0x00100000, the last one's link null;
// frame i returns to 0x00401000 + i + 1, so every line tells which frame it is.
RecordedMemory chainedStack(std::uint32_t frames) {
    RecordedMemory memory;
    // One spare slot of zeros follows the last frame: 80 frames take 81 * 16 = 1296 bytes.
    const std::uint32_t base = 0x00100000, size = (frames + 1) * 16;
    std::vector<unsigned char> bytes(size);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t link = i + 1 < frames ? base + (i + 1) * 16 : 0;
        // A return address appears on the line of the frame it leads to, the next one. The last
        // frame's own, 0x00401000 + frames, therefore never appears, since its null link ends the
        // walk.
        const std::uint32_t code = 0x00401000 + i + 1;
        std::memcpy(&bytes[i * 16], &link, 4);
        std::memcpy(&bytes[i * 16 + 4], &code, 4);
    }
    memory.areas.push_back({region(base, size, platform::kPageReadWrite), bytes});
    return memory;
}

// The code address of every frame line, in order, and the other lines as they are.
std::vector<std::wstring> callStackLines(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::size_t start = text.find(L'\n') + 1;  // past the header
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        const std::wstring line = text.substr(start, end - start);
        // Code addresses here all start with "00", so that prefix tells a frame line from the
        // "left out" line, which is kept whole to check its wording and count.
        out.push_back(line.rfind(L"00", 0) == 0 ? line.substr(0, 8) : line);
    }
    return out;
}

// Frame 0 is the faulting line, whose code address the test sets to 0x00401000; frame i then shows
// what frame i - 1 returns to. The buffer holds eight digits and the terminator.
std::wstring codeOfFrame(std::uint32_t i) {
    wchar_t text[9];
    std::swprintf(text, 9, L"%08X", 0x00401000 + i);
    return text;
}

TEST(CrashReportFormat, DeepCallStackKeepsItsFirstAndLastFramesAndCountsTheRest) {
    struct Case {
        std::uint32_t frames;   // lines of the whole walk: the faulting one and the linked
        std::uint64_t omitted;  // 0: no line left out
    };
    // Head and tail together make 64 + 16 = 80 lines, so 80 is the longest stack shown whole. 81
    // checks the singular wording, 82 the plural, and 5000 a deep recursion: 5000 - 80 = 4920.
    const Case cases[] = {{80, 0}, {81, 1}, {82, 2}, {5000, 4920}};
    for (const auto& c : cases) {
        RecordedMemory memory = chainedStack(c.frames);
        platform::CpuRegisters r = registers32();
        r.bp = 0x00100000;
        r.ip = 0x00401000;
        TextSink stack;
        WriteCallStack(r, memory, stack);
        const auto found = callStackLines(stack.text);
        std::vector<std::wstring> expected;
        for (std::uint32_t i = 0; i < c.frames; ++i) {
            if (c.omitted && i == kCallStackHeadFrames) {
                expected.push_back(L"... " + std::to_wstring(c.omitted) +
                                   (c.omitted == 1 ? L" frame" : L" frames") + L" left out ...");
                // The loop's own increment adds the last step. With 5000 frames, i goes from 64 to
                // 4983 here and on to 4984, leaving the 16 tail frames 4984 to 4999.
                i += static_cast<std::uint32_t>(c.omitted) - 1;
                continue;
            }
            expected.push_back(codeOfFrame(i));
        }
        EXPECT_EQ(found, expected) << c.frames;
    }
}

TEST(CrashReportFormat, DumpContinuesIntoTheNextRegionWhenItCanBeRead) {
    RecordedMemory memory;
    // The stack pointer 0x0012FFD0 lies 0x10 into this region, so 0x30 of its bytes are dumped
    // before the next region begins.
    memory.areas.push_back({region(0x0012FFC0, 0x40, platform::kPageReadWrite),
                            std::vector<unsigned char>(0x40, 0xAA)});
    // Read-only: made readable for the dump and put back afterwards.
    memory.areas.push_back({region(0x00130000, 0x1000, platform::kPageReadOnly),
                            std::vector<unsigned char>(0x1000, 0xBB), true});
    TextSink dump;
    WriteStackDump(registers32(), memory, dump, true);
    // One change and one restore for the whole region, not one for each row.
    EXPECT_EQ(memory.protectionChanges, 1);
    EXPECT_EQ(memory.restores, 1);
    std::size_t prefixes = 0, bytes = 0;
    for (std::size_t at = 0; (at = dump.text.find(L"\n0x", at)) != std::wstring::npos; ++at)
        ++prefixes;
    for (std::size_t at = 0; (at = dump.text.find(L"BB ", at)) != std::wstring::npos; ++at) ++bytes;
    EXPECT_EQ(prefixes, kStackDumpSize / 16);
    // 2048 - 48 = 2000 bytes must come from the second region. The differing fill values AA and BB
    // make the two regions countable.
    EXPECT_EQ(bytes, kStackDumpSize - 0x30);
    // The dump reached its full size, so no region block may follow.
    EXPECT_EQ(dump.text.find(L"====="), std::wstring::npos);
    EXPECT_NE(dump.text.find(L"\n0x00130000: BB "), std::wstring::npos);
    EXPECT_EQ(dump.text.substr(dump.text.size() - 4), L"BB \n");
}

// The data segment registers are left at their defaults and expected as zeros, while addresses and
// flags widen to 16 digits.
TEST(CrashReportFormat, SixtyFourBitRecordWidensRegistersAndAddresses) {
    platform::CpuRegisters r;
    r.bits = 64;
    r.ax = 0x00007FFF12345678, r.bx = 1, r.cx = 2, r.dx = 3, r.si = 4, r.di = 5;
    r.ip = 0x0000555555554ABC, r.sp = 0x00007FFFFFFFE000, r.bp = 0x00007FFFFFFFE010;
    r.flags = 0x246, r.cs = 0x33, r.ss = 0x2B, r.fs = 0, r.gs = 0;
    TextSink out;
    WriteRegisters(r, out);
    EXPECT_EQ(out.text,
              L"\nRegisters:\n"
              L"RAX:00007FFF12345678\nRBX:0000000000000001\nRCX:0000000000000002\n"
              L"RDX:0000000000000003\nRSI:0000000000000004\nRDI:0000000000000005\n"
              L"CS:RIP:0033:0000555555554ABC\n"
              L"SS:RSP:002B:00007FFFFFFFE000  RBP:00007FFFFFFFE010\n"
              L"DS:0000  ES:0000  FS:0000  GS:0000\n"
              L"Flags:0000000000000246\n");
    RecordedMemory nothing;
    TextSink stack;
    WriteCallStack(r, nothing, stack);
    // With no memory recorded and the code address outside the module's range, one line remains,
    // with a zero logical address. The space before the empty module path stays.
    EXPECT_EQ(stack.text,
              L"Address           Frame             Logical addr  Module\n"
              L"0000555555554ABC  00007FFFFFFFE010  0000:00000000 \n");
}

// Each protection bit gets its own line with the label repeated. Protect is printed in the table's
// order, whatever order the bits were combined in.
TEST(CrashReportFormat, RegionBlockListsEveryBitInTableOrder) {
    MemoryRegion r;
    r.base = 0x1000, r.allocationBase = 0x1000, r.size = 0x2000;
    r.allocationProtect = platform::kPageReadWrite | 0x100;
    r.state = platform::kMemCommit;
    r.protect = platform::kPageExecuteRead | platform::kPageNoAccess;
    r.type = platform::kMemImage;
    TextSink out;
    WriteRegionInfo(r, 32, out);
    EXPECT_EQ(out.text,
              L"\n===========================================================\n"
              L"BaseAddress : 00001000\nAllocationBase : 00001000\n"
              L"AllocationProtect : PAGE_READWRITE\nAllocationProtect : PAGE_GUARD\n"
              L"RegionSize : 00002000\nState : MEM_COMMIT\n"
              L"Protect : PAGE_EXECUTE_READ\nProtect : PAGE_NOACCESS\nType : MEM_IMAGE\n"
              L"===========================================================\n");
}

}  // namespace
}  // namespace diagnostics
