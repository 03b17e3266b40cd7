// The load the UI thread tests put on a UI object: every call of the contract from
// several threads at once, as a launcher's download, logic and check threads make them.
#pragma once

#include "contracts/launcher_ui_interface.h"

// Four threads, 400 rounds each of log, progress, rate, text, status and actions calls;
// returns when all have ended.
void callFromManyThreads(launcherUIInterface& ui);
