/*
 * Keeps one record per cause, made on first use; write() and leaveOut() raise its counters, and
 * summarise() reports what was left out and drops the records.
 */
#include "launcher/transfer/capped_log.h"

#include "launcher/ui_bridge/interface_handler.h"

namespace transfer {

// Causes are told apart by address, not text, so a LogCause must live until summarise(). The
// reference holds only until another cause is added.
CappedLog::Count& CappedLog::countFor(const LogCause& cause) {
    for (Count& count : counts_)
        if (count.cause == &cause) return count;
    return counts_.emplace_back(Count{&cause, 0, 0});
}

void CappedLog::write(const LogCause& cause, const std::wstring& text) {
    Count& count = countFor(cause);
    if (count.written == kLinesPerCause) {
        ++count.leftOut;
        return;
    }
    ++count.written;
    ui_.writeLogW(std::wstring(cause.prefix) + text);
}

void CappedLog::leaveOut(const LogCause& cause, std::uint64_t count) {
    countFor(cause).leftOut += count;
}

void CappedLog::summarise() {
    for (const Count& count : counts_)
        if (count.leftOut != 0)
            ui_.writeLogW(L"... and " + groupedDigits(count.leftOut) + L" more " +
                          std::wstring(count.cause->more));
    counts_.clear();
}

std::wstring groupedDigits(std::uint64_t value) {
    const std::wstring digits = std::to_wstring(value);
    std::wstring grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: "1000" has three left at i =
        // 1.
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += L',';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace transfer
