#include <time.h>

#include "platform/local_time.h"

namespace platform {

std::tm localTime(std::time_t moment) {
    std::tm parts{};
    if (localtime_s(&parts, &moment) != 0) return std::tm{};
    return parts;
}

}  // namespace platform
