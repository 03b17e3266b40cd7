// The diagnostics are in place before the program's main routine runs, and their
// handlers are put back when the process exits.
#include "launcher/config/launcher_option.h"
#include "launcher/diagnostics/diagnostics_setup.h"
#include "settings/build_settings.h"

namespace diagnostics {
namespace {

// Asked when a record is filled, so the options load on first use, after main began.
// Never waits: the crash may have come in the middle of the options' own load, on this
// very thread, and then the record goes without a region code.
std::wstring regionCode() {
    const config::LauncherOption* option = config::LauncherOption::instanceWithoutWaiting();
    return option ? option->regionCode : std::wstring();
}

struct Installation {
    Installation() noexcept {
        // Diagnostics never report their own failures; without them the launcher still runs.
        try {
            InstallDiagnostics({settings::kReportServerHost, regionCode, {}});
        } catch (...) {
        }
    }
    ~Installation() { RemoveDiagnostics(); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
};

const Installation installation;

}  // namespace
}  // namespace diagnostics
