#include "ui/console/launcher_controls.h"

#include <algorithm>

namespace console_ui {

std::uint32_t agreedControlsVersion(const QuarnLauncherControls* launcher) {
    if (!launcher || !QUARN_CONTROLS_HAS(launcher->size, QuarnLauncherControls, resume)) return 0;
    return std::min<std::uint32_t>(QUARN_CONTROLS_VERSION, launcher->version);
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
