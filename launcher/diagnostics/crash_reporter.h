// The crash handler: turns a fatal fault of the process into a report appended to the
// report file beside the program and one report record sent to the report server.
#pragma once

#include <string>

#include "launcher/diagnostics/crash_report_format.h"
#include "platform/crash_signals.h"

namespace diagnostics {

class WCLogSender;

// The report file for a program file: its extension replaced by "RPT", or ".RPT" added
// when the file name has no extension. Empty (no report) when the extension is shorter
// than three characters.
std::wstring CrashReportPathFor(const std::wstring& programPath);

// The address space of the running process.
class ProcessMemoryReader final : public MemoryReader {
public:
    bool queryRegion(std::uint64_t address, platform::MemoryRegion& region) override;
    // Mappings of a crashed process are left as they are: only a readable one will do.
    bool makeReadWrite(const platform::MemoryRegion& region) override;
    void restoreProtection(const platform::MemoryRegion&) override {}
    bool isWritable(std::uint64_t address, std::size_t size) override;
    // Through a copy of the page read last: a frame walk reads two words of each of
    // tens of thousands of frames, and each read of the process's own memory is a call
    // into the system (under Wine a round trip to its server). What is read lies above
    // the crashed thread's stack pointer and stays as it is while the report is made.
    bool read(std::uint64_t address, void* out, std::size_t size) override;
    void resolveModule(std::uint64_t address, platform::ModuleAddress& result) override;

private:
    // The last writable region seen: a frame walk asks about one stack many times.
    std::uint64_t writableStart_ = 0, writableEnd_ = 0;
    static constexpr std::size_t kPageBytes = 4096;
    unsigned char page_[kPageBytes];
    std::uint64_t pageAddress_ = 0;
    bool pageRead_ = false;
};

class CrashReporter {
public:
    // Installs the handlers for the whole process. `reportPath` may be empty (no report
    // file, so no record either); `sender` must live until the process ends. A crash
    // whose handling takes longer than `watchdogSeconds` (0: no limit) ends the process.
    [[nodiscard]] static bool Install(const std::wstring& reportPath, WCLogSender* sender,
                                      unsigned watchdogSeconds);
    // Puts back the handlers that were installed before.
    static void Remove();

    // Handles one crash at most: writes the report, then sends the record. Further calls
    // return at once. Writing the report uses no heap; the send after it does.
    static void OnUnhandledException(const platform::CrashEvent& event);
};

}  // namespace diagnostics
