// The console UI's own settings, read from its environment (the launcher reads none;
// an outside library may). The README lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace console_ui {

enum class ModeChoice { Automatic, Batch };

struct UiSettings {
    ModeChoice mode = ModeChoice::Automatic;  // QUARN_UI_MODE=batch forces batch mode
    bool fileCheckAfterUpdate = false;        // QUARN_UI_FILE_CHECK: batch runs the file check
    bool startGameAfterUpdate = false;        // QUARN_UI_START_GAME: batch starts the game
    bool endOtherLauncher = false;  // QUARN_UI_END_OTHER_LAUNCHER: batch answer to message 0
    int checkBeforeStartup = 0;     // QUARN_UI_CHECK_STARTUP: checkState(1)
    int checkBeforeUpdate = 0;      // QUARN_UI_CHECK_UPDATE: checkState(0)
    int progressIntervalMs = 1000;  // QUARN_UI_PROGRESS_MS: batch progress lines
    bool verbose = false;           // QUARN_UI_VERBOSE: batch writes the launcher's log lines
    // The terminal's own variables: a screen is drawn only on a terminal that can show one.
    std::string term;                              // TERM
    bool noColor = false;                          // NO_COLOR set and not empty
    std::vector<std::string> terminfoDirectories;  // where TERM's description is looked for
    std::string logFile = "launcher/ui.log";       // relative to the installation directory
    std::string problems;                          // values that were not understood, for the log
};

// `lookup` returns the variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

UiSettings readUiSettings(const EnvironmentLookup& lookup);

// The answer to checkState(code) the settings give, and where it comes from.
struct CheckAnswer {
    int answer = 0;            // 0: go on
    const char* setting = "";  // the variable that gave a refusal
    const char* what = "";     // "start" or "update"
};
CheckAnswer checkAnswer(const UiSettings& settings, int code);
UiSettings readUiSettingsFromEnvironment();

}  // namespace console_ui
