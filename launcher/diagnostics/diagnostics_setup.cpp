#include "launcher/diagnostics/diagnostics_setup.h"

#include <chrono>

#include "launcher/diagnostics/crash_reporter.h"
#include "launcher/diagnostics/report_system_info.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/http_exchange.h"
#include "platform/process_memory.h"

namespace diagnostics {
namespace {

std::wstring programPath() {
    char path[4096];
    return platform::executablePath(path, sizeof path) ? platform::wideFromNarrow(path)
                                                       : std::wstring();
}

unsigned watchdogSeconds(const platform::HttpTimeouts& timeouts) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto exchange =
        duration_cast<seconds>(timeouts.connect + timeouts.send + timeouts.receive);
    return static_cast<unsigned>(exchange.count()) + 10;
}

}  // namespace

void InstallDiagnostics(ReportServer server) {
    WCLogGlobals::instance();
    platform::prepareHttp();
    const unsigned watchdog = watchdogSeconds(server.timeouts);
    // Lives to the very end of the process: a crash during exit is still reported.
    static WCLogSender* const sender = new WCLogSender(
        std::move(server), WCLogSender::FallbackPathIn(platform::currentDirectory()));
    osVersionCode = GetOsVersionCode();
    // Without its handlers the launcher still runs; a crash then goes unreported, and
    // there is no UI yet to say so.
    (void)CrashReporter::Install(CrashReportPathFor(programPath()), sender, watchdog);
}

void RemoveDiagnostics() {
    CrashReporter::Remove();
}

}  // namespace diagnostics
