// What the system's error number of a failed connection says. libcurl hands it over as
// CURLINFO_OS_ERRNO: errno on POSIX, a Winsock code on Windows.
#pragma once

#include <string>

namespace platform {

bool isConnectionRefused(long error);

// The system's own words for the error, UTF-8.
std::string connectErrorText(long error);

}  // namespace platform
