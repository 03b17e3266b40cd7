// The close request of a launcher process without a window (a console UI, a UI library
// that shows none): a named event of the process's own, which its TerminationWatch waits
// for and which another launcher sets to ask it to end.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring endRequestEventName(DWORD processId) {
    return L"QuarnEndRequest-" + std::to_wstring(processId);
}

}  // namespace platform
