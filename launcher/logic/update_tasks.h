// The three tasks the logic object queues, in the order they run. Each reports to the
// UI itself and returns false only when the tasks behind it must not run.
#pragma once

namespace logic {

class launcherLogicThread;

// Keeps the installation's quarn.exe equal to the server's verified copy. Always true:
// a stale executable is no reason to hold back the game data update.
[[nodiscard]] bool updateLauncherClone(launcherLogicThread& logic);

// Downloads urlinfo_new.ini and fills the logic object's update entries and latest
// version. False when no server delivered a usable list.
[[nodiscard]] bool fetchUrlInfo(launcherLogicThread& logic);

// Applies every update step above the installed version. True when the installation
// has reached the latest version.
[[nodiscard]] bool updateGameData(launcherLogicThread& logic);

// The separator line the update log uses between sections.
inline constexpr char kLogSeparator[] = "-----------------------------------------------------";

}  // namespace logic
