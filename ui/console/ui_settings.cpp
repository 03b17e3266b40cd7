/*
 * Builds the UI's settings from environment variables through a lookup function, so that a caller
 * can supply values without touching the real environment. Each variable is parsed on its own: one
 * that is unset or empty leaves the default, and one that is not understood also leaves it but
 * adds a sentence to the settings' problems text. checkAnswer later picks the configured answer
 * for a check code.
 */
#include "ui/console/ui_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/terminal_kind.h"

namespace console_ui {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes past 0x7F can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

class Reader {
public:
    Reader(const EnvironmentLookup& lookup, std::string& problems)
        : lookup_(lookup), problems_(problems) {}

    void flag(const char* name, bool& out) {
        const char* raw = lookup_(name);
        if (!raw || !*raw) return;
        const std::string value = lowered(raw);
        if (value == "1" || value == "yes" || value == "true" || value == "on") {
            out = true;
        } else if (value == "0" || value == "no" || value == "false" || value == "off") {
            out = false;
        } else {
            complain(name, raw, "yes or no");
        }
    }

    void number(const char* name, int& out, int minimum) {
        const char* raw = lookup_(name);
        if (!raw || !*raw) return;
        const std::string_view text(raw);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number, so "10ms" is refused, as are "+5", a leading blank
        // and a value too large for int. `out` is written only after this test.
        if (error != std::errc() || end != text.data() + text.size() || value < minimum) {
            complain(name, raw, "a whole number");
            return;
        }
        out = value;
    }

    void mode(const char* name, ModeChoice& out) {
        const char* raw = lookup_(name);
        if (!raw || !*raw) return;
        const std::string value = lowered(raw);
        if (value == "batch") {
            out = ModeChoice::Batch;
        } else if (value == "auto" || value == "terminal") {
            out = ModeChoice::Automatic;
        } else {
            complain(name, raw, "batch or auto");
        }
    }

private:
    void complain(const char* name, const char* raw, const char* wanted) {
        // Several problems share one string, joined like: QUARN_UI_MODE="x" is not batch or auto,
        // the default is used; QUARN_UI_VERBOSE="2" is not yes or no, the default is used.
        if (!problems_.empty()) problems_ += "; ";
        problems_ +=
            std::string(name) + "=\"" + raw + "\" is not " + wanted + ", the default is used";
    }

    // Both are references, so the lookup and the settings that own the problems text must outlive
    // the reader.
    const EnvironmentLookup& lookup_;
    std::string& problems_;
};

}  // namespace

UiSettings readUiSettings(const EnvironmentLookup& lookup) {
    UiSettings settings;
    Reader read(lookup, settings.problems);
    read.mode("QUARN_UI_MODE", settings.mode);
    read.flag("QUARN_UI_FILE_CHECK", settings.fileCheckAfterUpdate);
    read.flag("QUARN_UI_START_GAME", settings.startGameAfterUpdate);
    read.flag("QUARN_UI_END_OTHER_LAUNCHER", settings.endOtherLauncher);
    // Any int is accepted, negative ones too, since every value but 0 is a refusal.
    read.number("QUARN_UI_CHECK_STARTUP", settings.checkBeforeStartup,
                std::numeric_limits<int>::min());
    read.number("QUARN_UI_CHECK_UPDATE", settings.checkBeforeUpdate,
                std::numeric_limits<int>::min());
    // At least 1, so the environment cannot set a zero or negative interval.
    read.number("QUARN_UI_PROGRESS_MS", settings.progressIntervalMs, 1);
    read.flag("QUARN_UI_VERBOSE", settings.verbose);
    if (const char* term = lookup("TERM")) settings.term = term;
    const char* noColor = lookup("NO_COLOR");
    // Only presence counts, not the value: NO_COLOR=0 turns colour off as well.
    settings.noColor = noColor && *noColor;
    settings.terminfoDirectories = terminfoDirectories(lookup);
    return settings;
}

UiSettings readUiSettingsFromEnvironment() {
    return readUiSettings(
        [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

CheckAnswer checkAnswer(const UiSettings& settings, int code) {
    if (code == ui_contract::kCheckBeforeStartup)
        return {settings.checkBeforeStartup, "QUARN_UI_CHECK_STARTUP", "start"};
    if (code == ui_contract::kCheckBeforeUpdate)
        return {settings.checkBeforeUpdate, "QUARN_UI_CHECK_UPDATE", "update"};
    // Any other code gets the default answer 0, which means go on.
    return {};
}

}  // namespace console_ui
