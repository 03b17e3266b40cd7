// Keys from the records a Windows console reads (ReadConsoleInputW), with processed
// input off: Ctrl+C arrives as a key, as it does from a raw POSIX terminal.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/console/key_decoder.h"

namespace console_ui {

// Adds the keys of one record to `keys` (a held key repeats); a size change sets `resized`.
// Keys without a character (arrows, function keys, a lone Shift) and letters outside
// ASCII are no commands and are left out.
void keysFromRecord(const INPUT_RECORD& record, std::vector<Key>& keys, bool& resized);

}  // namespace console_ui
