#include "launcher/common/strings.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/live_step_outside.h"
#include "launcher/logic/update_step_runner.h"
#include "launcher/logic/update_tasks.h"
#include "launcher/ui_bridge/controls_link.h"

namespace logic {

namespace {

// The steps this run will apply, as the update steps choose them (above the version
// installed), with their sizes from the release statement when there is one.
ui_bridge::Plan planOf(launcherLogicThread& logic, UpdateStepOutside& outside) {
    const int recorded = outside.recordedVersion().value_or(0);
    const int installed = recorded != 0 ? recorded : outside.legacyVersion();
    const config::release::Statement* statement = outside.statement();
    ui_bridge::Plan plan;
    plan.sizesStated = statement != nullptr;
    for (const config::UpdateEntry& entry : logic.updateEntries()) {
        if (installed >= entry.version) continue;
        ui_bridge::PlanStep step{entry.version, 0};
        const config::release::StatedStep* stated =
            statement ? statement->step(common::toNarrow(entry.fileurl)) : nullptr;
        if (stated) {
            step.statedBytes = stated->file.size;
        } else {
            plan.sizesStated = false;
        }
        plan.steps.push_back(step);
    }
    return plan;
}

}  // namespace

bool updateGameData(launcherLogicThread& logic) {
    LiveStepOutside outside(logic);
    if (RunListener* listener = logic.runListener()) listener->planned(planOf(logic, outside));
    return runUpdateSteps(logic.ui(), logic.updateEntries(), logic.latestVersion(), outside);
}

}  // namespace logic
