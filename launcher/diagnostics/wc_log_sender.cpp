#include "launcher/diagnostics/wc_log_sender.h"

#include "launcher/diagnostics/report_text.h"
#include "launcher/diagnostics/win_http_client.h"
#include "platform/encoding.h"
#include "platform/report_file.h"

namespace diagnostics {

WCLogSender::WCLogSender(ReportServer server, std::wstring fallbackPath, WCLogGlobals& globals)
    : server_(std::move(server)), fallbackPath_(std::move(fallbackPath)), globals_(globals) {}

std::wstring WCLogSender::FallbackPathIn(const std::wstring& directory) {
    // No directory, no file: it must not land in "/".
    if (directory.empty()) return {};
    // A backslash would be part of the file name here, not a separator.
    return directory + L"/" + kFallbackFileName;
}

void WCLogSender::SendCrashRecord(std::unique_ptr<WCLogRecord> record) {
    if (!record) return;
    WinHttpClient client(false, server_.timeouts);
    FillGlobalFields(globals_, server_.regionCode);
    record->FillDefaultFields();
    record->AddSystemContexts();
    client.SetBody(record->BuildPostBody(globals_));
    if (client.SendRequest(server_.host, L"POST", kPath, kHeaders, kPort)) {
        WriteFallbackFile(*record);
    }
    client.Close();
}

void WCLogSender::WriteFallbackFile(const WCLogRecord& record) {
    const std::string path = platform::narrowFromWide(fallbackPath_);
    platform::ReportFile file;
    if (path.empty() || !file.open(path.c_str(), false)) return;
    const std::string bytes = Utf16LeBytes(record.BuildFallbackText(globals_));
    (void)file.write(bytes.data(), bytes.size());  // the last resort: nowhere else to report
}

}  // namespace diagnostics
