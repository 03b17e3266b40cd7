#pragma once

#include "platform/process.h"

namespace app {

// Ends every other process of the same user whose executable name is exactly the
// launcher's own (letter case counts). Returns true when at least one was ended.
[[nodiscard]] bool killOtherLaunchers(platform::ProcessTable& processes);

}  // namespace app
