#include "ui/console/progress_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace console_ui {
namespace {

// `value` in the largest binary unit that keeps it at or above 1, one decimal.
std::string inUnits(std::int64_t value, const char* const* units, std::size_t count) {
    value = std::max<std::int64_t>(value, 0);
    if (value < 1024) return std::to_string(value) + " " + units[0];
    double scaled = static_cast<double>(value) / 1024.0;
    std::size_t unit = 1;
    while (scaled >= 1024.0 && unit + 1 < count) scaled /= 1024.0, ++unit;
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", scaled, units[unit]);
    return text;
}

}  // namespace

std::string humanBytes(std::int64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    return inUnits(bytes, kUnits, std::size(kUnits));
}

std::string humanRate(std::int64_t bytesPerSecond) {
    static constexpr const char* kUnits[] = {"B/s", "KiB/s", "MiB/s", "GiB/s", "TiB/s"};
    return inUnits(bytesPerSecond, kUnits, std::size(kUnits));
}

std::string groupedCount(std::int64_t count) {
    std::string digits = std::to_string(std::max<std::int64_t>(count, 0));
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string humanDuration(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) {
        const std::int64_t rest = seconds % 60;
        return std::to_string(seconds / 60) + " min" +
               (rest ? " " + std::to_string(rest) + " s" : "");
    }
    const std::int64_t minutes = seconds / 60 % 60;
    return std::to_string(seconds / 3600) + " h" +
           (minutes ? " " + std::to_string(minutes) + " min" : "");
}

std::optional<StepNumber> stepOf(Progress total, StatusKind phase) {
    if (total.total < 100 || total.total % 100 != 0 || total.done < 0) return std::nullopt;
    const std::int64_t n = total.total / 100;
    // The extraction ends exactly on k x 100, which the download of step k + 1 starts from.
    const std::int64_t k =
        phase == StatusKind::Extracting ? (total.done + 50) / 100 : total.done / 100 + 1;
    return StepNumber{std::clamp<std::int64_t>(k, 1, n), n};
}

}  // namespace console_ui
