// Setting up the diagnostics of the process before its main routine runs: the global
// field table, the report sender, the version code and the crash handler.
#pragma once

#include "launcher/diagnostics/wc_log_sender.h"

namespace diagnostics {

// Builds the process-wide sender (fallback file in the current directory), fixes the
// version code and installs the crash handler for the running program, reporting into
// the file beside it. Call once, before other threads start.
void InstallDiagnostics(ReportServer server);

// Puts back the handlers the crash handler replaced.
void RemoveDiagnostics();

}  // namespace diagnostics
