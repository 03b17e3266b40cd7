#include "launcher/diagnostics/crash_reporter.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "launcher/diagnostics/report_text.h"
#include "launcher/diagnostics/wc_log_sender.h"
#include "platform/encoding.h"
#include "platform/report_file.h"

namespace diagnostics {
namespace {

constexpr std::size_t kMaxPath = 4096;
char g_reportPath[kMaxPath] = {};
WCLogSender* g_sender = nullptr;
unsigned g_watchdogSeconds = 0;
std::atomic<bool> g_handled{false};

// Report text into the report file as UTF-16LE, through a fixed buffer.
class FileSink final : public ReportSink {
public:
    explicit FileSink(platform::ReportFile& file) : file_(file) {}
    ~FileSink() { flush(); }
    void write(const wchar_t* text, std::size_t length) override {
        while (length > 0) {
            const std::size_t room = (sizeof buffer_ - used_) / 4;
            if (room == 0) {
                flush();
                continue;
            }
            const std::size_t part = WholeCharacters(text, length < room ? length : room, length);
            used_ += EncodeUtf16Le(text, part, buffer_ + used_);
            text += part;
            length -= part;
        }
    }
    void flush() {
        // Inside a crash there is nobody to tell that the report could not be written.
        if (used_ > 0) (void)file_.write(buffer_, used_);
        used_ = 0;
    }

private:
    platform::ReportFile& file_;
    unsigned char buffer_[8192];
    std::size_t used_ = 0;
};

class TextSink final : public ReportSink {
public:
    void write(const wchar_t* text, std::size_t length) override { text_.append(text, length); }
    std::wstring take() { return std::move(text_); }

private:
    std::wstring text_;
};

bool writable(std::uint32_t protect) {
    return protect & (platform::kPageReadWrite | platform::kPageWriteCopy |
                      platform::kPageExecuteReadWrite | platform::kPageExecuteWriteCopy);
}

bool readable(std::uint32_t protect) {
    return writable(protect) || (protect & (platform::kPageReadOnly | platform::kPageExecuteRead));
}

template <typename Write>
std::wstring textOf(Write write) {
    TextSink sink;
    write(sink);
    return sink.take();
}

void sendRecord(const CrashFacts& facts, ProcessMemoryReader& memory) {
    auto record = std::make_unique<WCLogRecord>(0);
    record->AddContext(textOf([&](ReportSink& s) { WriteTimeContext(facts, s); }));
    record->AddContext(textOf([&](ReportSink& s) { WriteFaultContext(facts, memory, s); }));
    record->AddContext(textOf([&](ReportSink& s) { WriteRegisters(facts.registers, s); }));
    record->AddContext(textOf([&](ReportSink& s) { WriteCallStack(facts.registers, memory, s); }));
    record->AddContext(
        textOf([&](ReportSink& s) { WriteStackDump(facts.registers, memory, s, false); }));
    if (g_sender) g_sender->SendCrashRecord(std::move(record));
}

}  // namespace

std::wstring CrashReportPathFor(const std::wstring& programPath) {
    const auto slash = programPath.find_last_of(L"/\\");
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const auto dot = programPath.rfind(L'.');
    if (programPath.size() <= nameStart) return {};
    // Only a dot in the file name starts an extension; one in a directory name does not.
    if (dot == std::wstring::npos || dot < nameStart) return programPath + L".RPT";
    if (programPath.size() - dot - 1 < 3) return {};
    return programPath.substr(0, dot + 1) + L"RPT";
}

bool ProcessMemoryReader::queryRegion(std::uint64_t address, platform::MemoryRegion& region) {
    return platform::queryMemoryRegion(address, region);
}

bool ProcessMemoryReader::makeReadWrite(const platform::MemoryRegion& region) {
    return region.state == platform::kMemCommit && readable(region.protect);
}

bool ProcessMemoryReader::isWritable(std::uint64_t address, std::size_t size) {
    std::uint64_t at = address;
    const std::uint64_t end = address + size;
    if (end < address) return false;
    while (at < end) {
        if (at >= writableStart_ && at < writableEnd_) {
            at = writableEnd_;
            continue;
        }
        platform::MemoryRegion region;
        if (!platform::queryMemoryRegion(at, region) || region.state != platform::kMemCommit ||
            !writable(region.protect)) {
            return false;
        }
        writableStart_ = region.base;
        writableEnd_ = region.base + region.size;
        at = writableEnd_;
    }
    return true;
}

bool ProcessMemoryReader::read(std::uint64_t address, void* out, std::size_t size) {
    const std::uint64_t page = address & ~static_cast<std::uint64_t>(kPageBytes - 1);
    if (size > kPageBytes || address - page > kPageBytes - size) {
        return platform::readMemory(address, out, size);
    }
    if (!pageRead_ || pageAddress_ != page) {
        pageRead_ = platform::readMemory(page, page_, kPageBytes);
        pageAddress_ = page;
        // A page only partly readable: the bytes asked for may still be.
        if (!pageRead_) return platform::readMemory(address, out, size);
    }
    std::memcpy(out, page_ + (address - page), size);
    return true;
}

void ProcessMemoryReader::resolveModule(std::uint64_t address, platform::ModuleAddress& result) {
    platform::locateModuleAddress(address, result);
}

bool CrashReporter::Install(const std::wstring& reportPath, WCLogSender* sender,
                            unsigned watchdogSeconds) {
    // Kept in a fixed buffer: the handler must not allocate to find its file.
    const std::string narrow = platform::narrowFromWide(reportPath);
    const std::size_t length = narrow.size() < kMaxPath ? narrow.size() : 0;
    narrow.copy(g_reportPath, length);
    g_reportPath[length] = '\0';
    g_sender = sender;
    g_watchdogSeconds = watchdogSeconds;
    // Load the time zone now: the first local-time query allocates.
    platform::localTimeNow();
    return platform::installCrashHandlers(&CrashReporter::OnUnhandledException);
}

void CrashReporter::Remove() {
    platform::restoreCrashHandlers();
}

void CrashReporter::OnUnhandledException(const platform::CrashEvent& event) {
    if (g_handled.load() || g_reportPath[0] == '\0') return;
    platform::ReportFile file;
    // Held exclusively: a crash on another thread meanwhile finds it in use and leaves.
    if (!file.open(g_reportPath, true)) return;
    // From here on, by the one thread that handles the crash: besides a send that never
    // ends, the crashed thread may hold a lock the report needs (the allocator's, the
    // time zone's), and the process must still end, by the fault's own signal.
    if (g_watchdogSeconds > 0) platform::armCrashWatchdog(g_watchdogSeconds);
    CrashFacts facts;
    facts.registers = event.registers;
    facts.address = event.address;
    facts.time = platform::localTimeNow();
    ProcessMemoryReader memory;
    {
        FileSink sink(file);
        WriteCrashReport(facts, memory, sink);
    }
    file.close();
    try {
        sendRecord(facts, memory);
    } catch (...) {
    }
    g_handled.store(true);
}

}  // namespace diagnostics
