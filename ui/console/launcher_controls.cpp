#include "ui/console/launcher_controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace console_ui {

std::uint32_t agreedControlsVersion(const QuarnLauncherControls* launcher) {
    if (!launcher || !QUARN_CONTROLS_HAS(launcher->size, QuarnLauncherControls, resume)) return 0;
    return std::min<std::uint32_t>(QUARN_CONTROLS_VERSION, launcher->version);
}

std::optional<std::int64_t> parseSpeedLimit(std::string_view typed) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
    if (typed == "none" || typed == "None") return 0;
    for (std::string_view unit : {"MiB/s", "MB/s"}) {
        if (typed.ends_with(unit)) {
            typed.remove_suffix(unit.size());
            while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
            break;
        }
    }
    // Digits with at most one point (or comma) and nothing else: no sign, no exponent.
    // Read by hand: the C library's reading of a number follows the locale GTK sets.
    double mebibytes = 0.0;
    double scale = 0.0;  // the place of the next digit after the point; 0 before it
    bool digits = false;
    for (char c : typed) {
        if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0.0) {
                mebibytes = mebibytes * 10.0 + (c - '0');
                if (mebibytes > 1e12) return std::nullopt;
            } else {
                mebibytes += (c - '0') * scale;
                scale /= 10.0;
            }
        } else if ((c == '.' || c == ',') && scale == 0.0) {
            scale = 0.1;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const double bytes = std::round(mebibytes * 1048576.0);
    if (bytes > static_cast<double>(kMostSpeedLimit)) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

bool LauncherControls::connect(const QuarnLauncherControls* launcher) {
    if (agreedControlsVersion(launcher) == 0) return false;
    table_.store(launcher);
    return true;
}

// A member counts only when the launcher's table reaches it and fills it in.
bool LauncherControls::canPause() const {
    const QuarnLauncherControls* t = table_.load();
    return t && t->pause && t->resume;
}

bool LauncherControls::canLimit() const {
    const QuarnLauncherControls* t = table_.load();
    return t && QUARN_CONTROLS_HAS(t->size, QuarnLauncherControls, setSpeedLimit) &&
           t->setSpeedLimit;
}

bool LauncherControls::canRetry() const {
    const QuarnLauncherControls* t = table_.load();
    return t && QUARN_CONTROLS_HAS(t->size, QuarnLauncherControls, retry) && t->retry;
}

void LauncherControls::pause() const {
    if (canPause()) table_.load()->pause(table_.load()->context);
}

void LauncherControls::resume() const {
    if (canPause()) table_.load()->resume(table_.load()->context);
}

void LauncherControls::setSpeedLimit(std::uint64_t download, std::uint64_t upload) const {
    if (canLimit()) table_.load()->setSpeedLimit(table_.load()->context, download, upload);
}

bool LauncherControls::retry() const {
    return canRetry() && table_.load()->retry(table_.load()->context) != 0;
}

}  // namespace console_ui
