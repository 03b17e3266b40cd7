// The launcher's controls as the console holds them (contracts/launcher_ui_controls.h):
// what the launcher's table offers, and the calls into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contracts/launcher_ui_controls.h"

namespace console_ui {

// The version both sides speak: the lower of the two, 0 when the table is missing or
// too short to hold even pause and resume.
std::uint32_t agreedControlsVersion(const QuarnLauncherControls* launcher);

// The download limits a player picks from, in bytes per second; 0 is none.
inline constexpr std::int64_t kSpeedLimitChoices[] = {0, 1 << 20, 2 << 20, 5 << 20, 10 << 20};
// The most a typed limit may be: beyond it no connection is limited anyway.
inline constexpr std::int64_t kMostSpeedLimit = std::int64_t{100000} << 20;

// A limit the player typed, in MiB/s ("2", "2.5", "2.5 MiB/s"; "0" or "none" for no
// limit), as bytes per second; nothing for anything else, a negative one or one above
// kMostSpeedLimit.
std::optional<std::int64_t> parseSpeedLimit(std::string_view typed);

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
