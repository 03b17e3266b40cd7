#include "publisher/utc_time.h"

#include <chrono>

#include "launcher/config/release_statement.h"

namespace publisher {

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string utcText(std::int64_t seconds) {
    return config::release::utcText(seconds);
}

std::string spanText(std::int64_t now, std::int64_t later) {
    const std::int64_t left = later > now ? later - now : 0;
    const auto unit = [](std::int64_t count, const char* name) {
        return std::to_string(count) + " " + name + (count == 1 ? "" : "s");
    };
    if (left >= 86400) return unit(left / 86400, "day");
    if (left >= 3600) return unit(left / 3600, "hour");
    return unit(left / 60, "minute");
}

}  // namespace publisher
