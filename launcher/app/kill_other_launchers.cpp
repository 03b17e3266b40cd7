#include "launcher/app/kill_other_launchers.h"

bool killOtherLaunchers(platform::ProcessTable& processes) {
    const auto self = processes.currentProcessId();
    const auto snapshot = processes.snapshot();
    if (!snapshot) return false;
    bool ended = false;
    for (const auto& process : *snapshot) {
        if (process.id == self || process.executableName != platform::launcherExecutableName()) {
            continue;
        }
        if (processes.terminate(process.id)) ended = true;
    }
    return ended;
}
