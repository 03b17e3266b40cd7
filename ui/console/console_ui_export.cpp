// The one export of the UI library.
#include <unistd.h>

#include "ui/console/console_ui.h"

extern "C" __attribute__((visibility("default"))) launcherUIInterface* getObj() {
    return new console_ui::ConsoleUi(console_ui::readUiSettingsFromEnvironment(), STDIN_FILENO,
                                     STDOUT_FILENO);
}
