#pragma once

#include <string>

namespace console_ui {

// Who is drawing: the UI library's name and the project's version. It heads the UI's log
// of every run, so a player's log says which UI wrote it.
std::string aboutText();

}  // namespace console_ui
