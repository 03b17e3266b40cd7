#pragma once

#include "platform/process.h"

namespace app {

// The launcher's process entry: start-up checks, the object graph, the UI's message
// loop and the shutdown in its fixed order. Returns the process exit code: -1 for a
// refused start, 0 when another instance guards the installation, else run()'s value.
int runLauncher(int argc, char** argv,
                platform::ProcessTable& processes = platform::systemProcessTable());

}  // namespace app
