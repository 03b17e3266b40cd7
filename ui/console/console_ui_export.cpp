// The one export of the UI library: the window on a desktop, the console elsewhere.
#include <cstdlib>
#include <memory>

#include "ui/console/console_ui.h"
#include "ui/console/export.h"
#include "ui/console/guarded_ui.h"
#include "ui/console/window_face.h"

namespace {

// The standard streams, by their descriptor numbers.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

std::unique_ptr<launcherUIInterface> makeUi() {
    console_ui::UiSettings settings = console_ui::readUiSettingsFromEnvironment();
    std::string problem;
    const auto choice = console_ui::parseFaceChoice(std::getenv("QUARN_UI_FACE"), problem);
    const auto request =
        console_ui::probeFace(choice, settings.mode == console_ui::ModeChoice::Batch);
    if (console_ui::windowWanted(request)) {
        std::string why;
        if (launcherUIInterface* window = console_ui::openWindowFace(why)) {
            return std::unique_ptr<launcherUIInterface>(window);
        }
        problem += (problem.empty() ? "" : "; ") + std::string("no window (") + why + ")";
    }
    // A parent's console is where the player started us: nothing to say about it.
    if (console_ui::openConsoleIfNone() == console_ui::ConsoleOpened::Own)
        problem += (problem.empty() ? "" : "; ") + std::string("a console window was opened");
    if (!problem.empty()) settings.problems += (settings.problems.empty() ? "" : "; ") + problem;
    return std::make_unique<console_ui::ConsoleUi>(std::move(settings), kStandardInput,
                                                   kStandardOutput);
}

}  // namespace

// Nothing thrown crosses this C export, nor any operation of the object it returns: no
// UI object is the contract's failure here.
extern "C" QUARN_UI_EXPORT launcherUIInterface* getObj() {
    try {
        return new console_ui::GuardedUi(makeUi());
    } catch (...) {
        return nullptr;
    }
}

// The launcher's controls, taken by the face behind the object: the console here, a
// window through its library's own export (a window library without it declines).
extern "C" QUARN_UI_EXPORT const QuarnUiControls* QUARN_CDECL
getControls(void* uiObject, const QuarnLauncherControls* launcher) {
    try {
        auto* guarded =
            static_cast<console_ui::GuardedUi*>(static_cast<launcherUIInterface*>(uiObject));
        if (!guarded) return nullptr;
        if (auto* console = dynamic_cast<console_ui::ConsoleUi*>(guarded->inner()))
            return console->connectControls(launcher);
        const console_ui::WindowControlsFunction connect = console_ui::windowControlsConnector();
        return connect ? connect(guarded->inner(), launcher) : nullptr;
    } catch (...) {
        return nullptr;
    }
}
