// The diagnostics are in place before the program's main routine runs, and their
// handlers are put back when the process exits.
#include "launcher/diagnostics/diagnostics_setup.h"

namespace {

// Where reports go until the build setting for the report server is wired in: a name
// that resolves nowhere, so nothing leaves the machine.
constexpr wchar_t kReportServerHost[] = L"reports.invalid";

// The region code of the launcher options, once they exist.
std::wstring regionCode() {
    return {};
}

struct Installation {
    Installation() noexcept {
        // Diagnostics never report their own failures; without them the launcher still runs.
        try {
            diagnostics::InstallDiagnostics({kReportServerHost, regionCode, {}});
        } catch (...) {
        }
    }
    ~Installation() { diagnostics::RemoveDiagnostics(); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
};

const Installation installation;

}  // namespace
