#include "launcher/app/kill_other_launchers.h"

namespace app {

bool killOtherLaunchers(platform::ProcessTable& processes) {
    const auto self = processes.currentProcessId();
    const auto user = processes.currentUser();
    const auto snapshot = processes.snapshot();
    if (!snapshot) return false;
    bool ended = false;
    for (const auto& process : *snapshot) {
        // Another user's launcher is not stale to us, even where we may end it: on a
        // shared machine it is someone else's running update.
        if (process.id == self || process.owner.empty() || process.owner != user ||
            process.executableName != platform::launcherExecutableName()) {
            continue;
        }
        if (processes.terminate(process)) ended = true;
    }
    return ended;
}

}  // namespace app
