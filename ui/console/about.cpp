/*
 * Joins the UI's name and the project's version into one line.
 */
#include "ui/console/about.h"

#include "quarn_version.h"

namespace console_ui {

std::string aboutText() {
    return std::string("Quarn console UI ") + quarn::kVersion;
}

}  // namespace console_ui
