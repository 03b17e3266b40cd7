// The local wall-clock time, safe to ask from any thread.
#pragma once

#include <ctime>

namespace platform {

// `moment` broken down in the local time zone; all fields zero when it cannot be.
std::tm localTime(std::time_t moment);

}  // namespace platform
