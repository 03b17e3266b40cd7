// The file integrity check as the logic object runs it.
#pragma once

#include "launcher/transfer/file_check.h"

namespace logic {

class launcherLogicThread;

// What the check of `logic` works with: its UI handler and running flag, the
// installation directory, the list mask, the list and repair addresses, and the
// logic object's downloads.
transfer::FileCheckContext fileCheckContext(launcherLogicThread& logic);

// Runs one check of the installation on the calling thread.
void runFileCheck(launcherLogicThread& logic);

}  // namespace logic
