#include <time.h>

#include "platform/local_time.h"

namespace platform {

std::tm localTime(std::time_t moment) {
    std::tm parts{};
    if (::localtime_r(&moment, &parts) == nullptr) return std::tm{};
    return parts;
}

}  // namespace platform
