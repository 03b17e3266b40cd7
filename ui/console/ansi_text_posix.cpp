#include "ui/console/ansi_text.h"

namespace console_ui {

std::string utf8FromLauncherLine(std::string line) {
    return line;
}

}  // namespace console_ui
