// Delivers report records to the report server by a form post, and keeps a copy of
// each delivered record in a local fallback file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "launcher/diagnostics/report_system_info.h"
#include "launcher/diagnostics/wc_log_record.h"
#include "platform/http_exchange.h"

namespace diagnostics {

struct ReportServer {
    std::wstring host;            // the report server's host name
    RegionCodeSource regionCode;  // the region code for the "NationCode" field
    platform::HttpTimeouts timeouts;
};

class WCLogSender {
public:
    static constexpr std::uint16_t kPort = 80;
    static constexpr wchar_t kPath[] = L"api/logs/";
    static constexpr wchar_t kHeaders[] = L"Content-Type: application/x-www-form-urlencoded";
    static constexpr wchar_t kFallbackFileName[] = L"WCLogTmp.RPT";

    // `fallbackPath` is the file delivered records are appended to; `globals` must
    // outlive the sender.
    WCLogSender(ReportServer server, std::wstring fallbackPath,
                WCLogGlobals& globals = WCLogGlobals::instance());

    // The fallback file in `directory`; none (empty) without a directory.
    static std::wstring FallbackPathIn(const std::wstring& directory);

    // Completes the record (global fields, default fields, system contexts), posts it
    // once and, when the server accepted it, appends it to the fallback file. The record
    // is gone afterwards either way. Runs on the calling thread and takes no lock.
    void SendCrashRecord(std::unique_ptr<WCLogRecord> record);

    // Appends the record's fallback text as UTF-16LE; a file that cannot be opened is
    // skipped.
    void WriteFallbackFile(const WCLogRecord& record);

    const std::wstring& fallbackPath() const { return fallbackPath_; }

private:
    ReportServer server_;
    std::wstring fallbackPath_;
    WCLogGlobals& globals_;
};

}  // namespace diagnostics
