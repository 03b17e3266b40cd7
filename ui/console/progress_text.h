// Numbers as a player reads them: sizes, speeds, durations, and which step of the
// update runs, worked out from the progress the launcher reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/console/status_text.h"

namespace console_ui {

struct Progress {
    std::int64_t done = 0;
    std::int64_t total = 0;
};

// "512 B", "1.5 KiB", "200.0 MiB", "1.2 GiB"; negative sizes count as 0.
std::string humanBytes(std::int64_t bytes);
// "512 B/s", "1.5 KiB/s", "12.0 MiB/s"; negative rates count as 0.
std::string humanRate(std::int64_t bytesPerSecond);
// "5,000", "1,234,567": a count with its thousands marked; negative counts as 0.
std::string groupedCount(std::int64_t count);
// "45 s", "3 min 20 s", "2 h 5 min"; negative durations count as 0.
std::string humanDuration(std::int64_t seconds);

struct StepNumber {
    std::int64_t k = 0;  // 1-based
    std::int64_t n = 0;
};

// The step being applied, from the total progress of the update: its total is n x 100,
// a step's download fills (k - 1) x 100 to (k - 1) x 100 + 50, its extraction the 50
// units up to k x 100. Nothing when the total does not have that form.
std::optional<StepNumber> stepOf(Progress total, StatusKind phase);

}  // namespace console_ui
