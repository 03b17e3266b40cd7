// The launcher's controls as the console holds them (contracts/launcher_ui_controls.h):
// what the launcher's table offers, and the calls into it.
#pragma once

#include <atomic>
#include <cstdint>

#include "contracts/launcher_ui_controls.h"

namespace console_ui {

// The version both sides speak: the lower of the two, 0 when the table is missing or
// too short to hold even pause and resume.
std::uint32_t agreedControlsVersion(const QuarnLauncherControls* launcher);

// Kept once by connect() on the launcher's main thread, read by the screen's thread.
class LauncherControls {
public:
    // Keeps the table when both sides share a version; false (nothing kept) otherwise.
    bool connect(const QuarnLauncherControls* launcher);
    bool connected() const { return table_.load() != nullptr; }

    // Which of the calls the launcher's table holds.
    bool canPause() const;
    bool canLimit() const;
    bool canRetry() const;

    // Each does nothing when the launcher lacks it.
    void pause() const;
    void resume() const;
    void setSpeedLimit(std::uint64_t download, std::uint64_t upload) const;
    // True when the launcher started a new run.
    bool retry() const;

private:
    std::atomic<const QuarnLauncherControls*> table_{nullptr};
};

}  // namespace console_ui
