// The one export of the window library, called by UI.dll when a desktop wants a window.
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
