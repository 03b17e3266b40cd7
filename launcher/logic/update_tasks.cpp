#include "launcher/logic/launcher_logic_thread.h"

// The clone update, the URL information fetch and the update procedure are queued
// here, in that order, as they join the build.
launcherLogicThread::TaskList updateTasks(launcherLogicThread&) { return {}; }
