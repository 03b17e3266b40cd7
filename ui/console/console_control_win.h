// The console events that end run() on Windows, as the signals they stand for.
#pragma once

#include <windows.h>

namespace console_ui {

// Records `event` for the SignalWatch in place and raises its wake; the signal it stands
// for (kSignal...), 0 for an event that ends nothing or when no watch is in place.
int recordConsoleEvent(DWORD event);

}  // namespace console_ui
