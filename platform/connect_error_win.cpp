#include <winsock2.h>

#include "platform/connect_error.h"
#include "platform/encoding.h"
#include "platform/system_error_text_win.h"

namespace platform {

bool isConnectionRefused(long error) {
    return error == WSAECONNREFUSED;
}

// The C run-time knows no Winsock code (its text for one is "Unknown error"); the
// system's message table does.
std::string connectErrorText(long error) {
    return narrowFromWide(systemErrorText(static_cast<DWORD>(error)));
}

}  // namespace platform
