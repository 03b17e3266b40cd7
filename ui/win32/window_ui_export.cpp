// The one export of the window library, called by UI.dll when a desktop wants a window.
#include "ui/win32/dpi.h"
#include "ui/win32/utf16.h"
#include "ui/win32/window_ui.h"

extern "C" __declspec(dllexport) launcherUIInterface* quarnCreateWindowUi() {
    window_ui::becomeDpiAware();
    // No desktop to show a window on (or no memory for one): the caller falls back to
    // the console. Nothing thrown crosses this C export.
    try {
        return window_ui::WindowUi::create(console_ui::readUiSettingsFromEnvironment(),
                                           window_ui::toUtf16(QUARN_GAME_NAME))
            .release();
    } catch (...) {
        return nullptr;
    }
}
