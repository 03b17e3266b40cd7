/*
 * Checks a connection's errno for refusal and takes its text from the generic error category.
 */
#include <cerrno>
#include <system_error>

#include "platform/connect_error.h"

namespace platform {

bool isConnectionRefused(long error) {
    return error == ECONNREFUSED;
}

std::string connectErrorText(long error) {
    return std::generic_category().message(static_cast<int>(error));
}

}  // namespace platform
