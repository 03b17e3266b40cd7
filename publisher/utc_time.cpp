#include "publisher/utc_time.h"

#include <chrono>
#include <ctime>

namespace publisher {

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string utcText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64];
    if (!gmtime_r(&time, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts))
        return std::to_string(seconds) + " s after 1970";
    return text;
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
