#include "launcher/app/kill_other_launchers.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<platform::ProcessInfo> otherLaunchers(const platform::ProcessTable& processes) {
    const auto self = processes.currentProcessId();
    const auto user = processes.currentUser();
    const auto own = processes.ownExecutable();
    const auto folder = processes.ownFolder();
    const auto snapshot = processes.snapshot();
    std::vector<platform::ProcessInfo> found;
    if (!snapshot) return found;
    for (const auto& process : *snapshot) {
        // Another user's launcher is not stale to us, even where we may end it: on a
        // shared machine it is someone else's running update.
        if (process.id == self || process.owner.empty() || process.owner != user ||
            !platform::sameExecutable(process.executable, own)) {
            continue;
        }
        // One launcher file may serve several installations (a package installs it once
        // for the user's games): a launcher running in another folder updates another game.
        if (!folder.empty() && !process.folder.empty() && process.folder != folder) continue;
        found.push_back(process);
    }
    return found;
}

// Waits until none of `waiting` runs any more or `limit` has passed; drops the ended ones
// from `waiting` and returns how many ended.
std::size_t waitForEnd(const platform::ProcessTable& processes,
                       std::vector<platform::ProcessInfo>& waiting, std::chrono::milliseconds limit,
                       std::chrono::milliseconds poll) {
    const auto deadline = Clock::now() + limit;
    const std::size_t before = waiting.size();
    for (;;) {
        std::erase_if(waiting, [&](const auto& p) { return !processes.stillRunning(p); });
        if (waiting.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline - Clock::now()));
    }
    return before - waiting.size();
}

}  // namespace

bool killOtherLaunchers(platform::ProcessTable& processes, const EndingPace& pace) {
    std::vector<platform::ProcessInfo> waiting = otherLaunchers(processes);
    if (waiting.empty()) return false;
    // A process that cannot be asked (no window to close) still gets the grace: it may
    // be one that is only starting up, and ending it at once is what the grace avoids.
    for (const auto& process : waiting) (void)processes.askToEnd(process);
    std::size_t ended = waitForEnd(processes, waiting, pace.grace, pace.poll);
    // One that cannot be ended stays in the list and counts as not ended.
    for (const auto& process : waiting) (void)processes.terminate(process);
    ended += waitForEnd(processes, waiting, pace.afterKill, pace.poll);
    return ended > 0;
}

}  // namespace app
