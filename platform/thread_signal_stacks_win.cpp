// Every thread of the process gets room for the crash handler below its guard page,
// from its first instruction on: also the threads that libraries start (the torrent
// library's, the UI library's, the system's own), which the launcher cannot reach
// otherwise. The loader calls a program's TLS callbacks on each thread as it starts,
// before the thread's own code, and on the first thread before the program's entry.
#include <windows.h>

#include "platform/signal_stack.h"

namespace {

void NTAPI giveThreadItsRoom(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH || reason == DLL_PROCESS_ATTACH) {
        (void)platform::allocateSignalStack();
    }
}

}  // namespace

// The callbacks of the program's TLS directory are the pointers of the .CRT$XL* sections
// between the run-time's first and last ones, in the order of their names.
extern "C" __attribute__((section(".CRT$XLQ"), used))
const PIMAGE_TLS_CALLBACK quarnThreadCrashRoom = giveThreadItsRoom;
