// The exports of the window library, called by libUI.so when a desktop wants a window.
#include <gtk/gtk.h>

#include "ui/gtk/window_ui.h"

extern "C" __attribute__((visibility("default"))) launcherUIInterface* quarnCreateWindowUi() {
    // No display that GTK can open: the caller falls back to the console.
    if (!gtk_init_check()) return nullptr;
    g_set_application_name(QUARN_GAME_NAME);
    return new window_ui::WindowUi(console_ui::readUiSettingsFromEnvironment(), QUARN_GAME_NAME);
}

// The launcher's controls for the window made above, handed on by libUI.so's getControls.
extern "C" __attribute__((visibility("default"))) const QuarnUiControls* QUARN_CDECL
quarnConnectWindowControls(launcherUIInterface* window, const QuarnLauncherControls* launcher) {
    try {
        auto* ui = dynamic_cast<window_ui::WindowUi*>(window);
        return ui ? ui->connectControls(launcher) : nullptr;
    } catch (...) {
        return nullptr;
    }
}
