// The update steps of one run: which steps apply, and each step from its .torrent to
// the recorded version, reported to the UI as it goes.
#pragma once

#include <list>

#include "launcher/config/update_entry.h"

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace logic {

class UpdateStepOutside;

// Applies, in order, every step of `entries` above the installed version. True when the
// installation has reached `latestVersion`. Runs on the logic thread.
[[nodiscard]] bool runUpdateSteps(ui_bridge::InterfaceHandler& ui,
                                  const std::list<config::UpdateEntry>& entries, int latestVersion,
                                  UpdateStepOutside& outside);

}  // namespace logic
