// The exports of the window library, called by UI.dll when a desktop wants a window.
#include "ui/console/guarded_ui.h"
#include "ui/win32/dpi.h"
#include "ui/win32/utf16.h"
#include "ui/win32/window_ui.h"

extern "C" __declspec(dllexport) launcherUIInterface* quarnCreateWindowUi() {
    window_ui::becomeDpiAware();
    // No desktop to show a window on (or no memory for one): the caller falls back to
    // the console. Nothing thrown crosses this C export, nor any operation of the object
    // it returns (UI.dll's own guard cannot catch what this library's run-time throws).
    try {
        auto window = window_ui::WindowUi::create(console_ui::readUiSettingsFromEnvironment(),
                                                  window_ui::toUtf16(QUARN_GAME_NAME));
        return window ? new console_ui::GuardedUi(std::move(window)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// The launcher's controls for a window made above (UI.dll's getControls hands them on).
extern "C" __declspec(dllexport) const QuarnUiControls* QUARN_CDECL
    quarnConnectWindowControls(launcherUIInterface* window, const QuarnLauncherControls* launcher) {
    try {
        auto* guarded = dynamic_cast<console_ui::GuardedUi*>(window);
        auto* ui = guarded ? dynamic_cast<window_ui::WindowUi*>(guarded->inner()) : nullptr;
        return ui ? ui->connectControls(launcher) : nullptr;
    } catch (...) {
        return nullptr;
    }
}
