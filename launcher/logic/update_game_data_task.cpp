/*
 * Runs the update steps over the logic object's own entries, with a LiveStepOutside that lives for
 * this call.
 */
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/live_step_outside.h"
#include "launcher/logic/update_step_runner.h"
#include "launcher/logic/update_tasks.h"

namespace logic {

bool updateGameData(launcherLogicThread& logic) {
    LiveStepOutside outside(logic);
    return runUpdateSteps(logic.ui(), logic.updateEntries(), logic.latestVersion(), outside);
}

}  // namespace logic
