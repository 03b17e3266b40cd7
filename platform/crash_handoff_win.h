// Who handles a crash on Windows. The thread that crashed may have no stack left (an
// overflow leaves it the few pages the system keeps below the guard page), so the
// report is written and sent by a thread made in advance, with a stack of its own, while
// the crashed thread waits for it. That wait has an end: the bound the crash handler
// arms, or kUnarmedBoundMs when it arms none. One crash is handled; a crash on another
// thread meanwhile waits for that one, and a crash of the handling itself ends the
// process at once, by the first crash's code.
#pragma once

#include <windows.h>

#include "platform/crash_signals.h"

namespace platform::crash_handoff {

// How long a crashed thread waits for a handler that armed no bound.
constexpr DWORD kUnarmedBoundMs = 60'000;

// Makes the handling thread. False when it cannot be made: crashes are then handled on
// the thread that crashed, with a watchdog thread made when the bound is armed.
bool start(CrashCallback callback);

// Lets the handling thread end; crashes from now on go unreported.
void stop();

// On the crashed thread, first: claims the handling for this crash, whose exit code is
// `code`. Returns only for the first crash; for any other the process ends here (after
// the first one's report, when that is still being made).
void claim(DWORD code);

// Then: has `event` handled, and returns once it was, or once the bound has passed.
// `event` must stay as it is until then.
void handOver(const CrashEvent& event);

// The exit code of the crash being handled (the first one).
DWORD faultCode();

// Ends the process now, by faultCode().
[[noreturn]] void endProcess();

// Ends the process `seconds` from now if the handling has not finished by then.
void armBound(unsigned seconds);

}  // namespace platform::crash_handoff
