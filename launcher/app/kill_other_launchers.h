#pragma once

#include <chrono>

#include "platform/process.h"

namespace app {

// How long ending another launcher may take.
struct EndingPace {
    // From the request to end until the process is ended at once. A launcher asked to end
    // cancels its extraction, joins its threads and closes its BitTorrent session, which
    // takes well under a second here; a few seconds leave room for a loaded machine.
    std::chrono::milliseconds grace{5000};
    // How long a process ended at once may take to disappear before it counts as not ended.
    std::chrono::milliseconds afterKill{2000};
    std::chrono::milliseconds poll{50};
};

// Ends the other launchers of this installation: every other process of the same user
// that runs this very executable file, in this installation's folder where the system
// tells a process's folder. A launcher of another installation, or any other
// program that merely carries the launcher's name, is left alone, as is a process that
// cannot be inspected. Each one is first asked to end, so that it restores its terminal
// and finishes or cancels what it is writing; one still running after the grace is ended
// at once. Returns true when at least one has ended.
[[nodiscard]] bool killOtherLaunchers(platform::ProcessTable& processes,
                                      const EndingPace& pace = {});

}  // namespace app
