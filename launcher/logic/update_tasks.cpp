/*
 * Builds the ordered list of update tasks as callables that borrow the logic object, which must
 * outlive them.
 */
#include "launcher/logic/update_tasks.h"

#include "launcher/logic/launcher_logic_thread.h"

namespace logic {

launcherLogicThread::TaskList updateTasks(launcherLogicThread& logic) {
    return {
        [&logic] { return updateLauncherClone(logic); },
        [&logic] { return fetchUrlInfo(logic); },
        [&logic] { return updateGameData(logic); },
    };
}

}  // namespace logic
