// The crash report's text: time, fault line, registers, frame-pointer call stack and
// stack dump. Everything here works over a register record and a MemoryReader, so the
// same text comes from a live crash or from recorded values. Pieces are built in fixed
// buffers and handed to a ReportSink at once: writing a report needs no heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crash_signals.h"
#include "platform/process_memory.h"
#include "platform/system_info.h"

namespace diagnostics {

// Where report text goes: the report file, or the text of one record context.
class ReportSink {
public:
    virtual void write(const wchar_t* text, std::size_t length) = 0;

protected:
    ~ReportSink() = default;
};

// The address space the report looks at.
class MemoryReader {
public:
    // False when nothing is known about the address.
    [[nodiscard]] virtual bool queryRegion(std::uint64_t address,
                                           platform::MemoryRegion& region) = 0;
    // Makes a region without read-write access readable; false when it cannot.
    [[nodiscard]] virtual bool makeReadWrite(const platform::MemoryRegion& region) = 0;
    virtual void restoreProtection(const platform::MemoryRegion& region) = 0;
    virtual bool isWritable(std::uint64_t address, std::size_t size) = 0;
    [[nodiscard]] virtual bool read(std::uint64_t address, void* out, std::size_t size) = 0;
    virtual void resolveModule(std::uint64_t address, platform::ModuleAddress& result) = 0;

protected:
    ~MemoryReader() = default;
};

struct CrashFacts {
    platform::CpuRegisters registers;  // bits 32: the classic layout; 64: the same, widened
    std::uint64_t address = 0;         // the faulting instruction
    platform::LocalTime time;
};

constexpr std::size_t kStackDumpSize = 2048;
// A call stack longer than head + tail frames keeps its first and its last frames and
// one line that counts the frames left out, so a deep recursion cannot crowd the other
// facts out of a record.
constexpr std::uint64_t kCallStackHeadFrames = 64;
constexpr std::uint64_t kCallStackTailFrames = 16;

// The whole report as it goes into the report file.
void WriteCrashReport(const CrashFacts& facts, MemoryReader& memory, ReportSink& file);

// The record's contexts, in order; each call writes one of them.
void WriteTimeContext(const CrashFacts& facts, ReportSink& out);
void WriteFaultContext(const CrashFacts& facts, MemoryReader& memory, ReportSink& out);
void WriteRegisters(const platform::CpuRegisters& registers, ReportSink& out);
void WriteCallStack(const platform::CpuRegisters& registers, MemoryReader& memory, ReportSink& out);
// `forFile` adds the file's "StackDump:" heading, region blocks and closing line feed.
void WriteStackDump(const platform::CpuRegisters& registers, MemoryReader& memory, ReportSink& out,
                    bool forFile);

void WriteRegionInfo(const platform::MemoryRegion& region, unsigned bits, ReportSink& out);

}  // namespace diagnostics
