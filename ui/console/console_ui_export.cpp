// The one export of the UI library: the window on a desktop, the console elsewhere.
#include <unistd.h>

#include <cstdlib>

#include "ui/console/console_ui.h"
#include "ui/console/window_face.h"

namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) launcherUIInterface* getObj() {
    console_ui::UiSettings settings = console_ui::readUiSettingsFromEnvironment();
    std::string problem;
    console_ui::FaceRequest request;
    request.choice = console_ui::parseFaceChoice(std::getenv("QUARN_UI_FACE"), problem);
    request.displayPresent = named("DISPLAY") || named("WAYLAND_DISPLAY");
    request.onTerminal = ::isatty(STDIN_FILENO) == 1;
    request.batchAsked = settings.mode == console_ui::ModeChoice::Batch;
    if (console_ui::windowWanted(request)) {
        std::string why;
        if (launcherUIInterface* window = console_ui::openWindowFace(why)) return window;
        problem += (problem.empty() ? "" : "; ") + std::string("no window (") + why + ")";
    }
    if (!problem.empty()) settings.problems += (settings.problems.empty() ? "" : "; ") + problem;
    return new console_ui::ConsoleUi(std::move(settings), STDIN_FILENO, STDOUT_FILENO);
}
