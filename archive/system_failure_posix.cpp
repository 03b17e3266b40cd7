#include <cerrno>
#include <system_error>

#include "archive/system_failure.h"

namespace unpack {

int lastSystemFailure() {
    return errno;
}

void setSystemFailure(int failure) {
    errno = failure;
}

bool isDiskFull(int failure) {
    return failure == ENOSPC || failure == EDQUOT;
}

bool mayBeHeldOpen(int) {
    return false;
}

std::string systemFailureText(int failure) {
    return std::error_code(failure, std::generic_category()).message();
}

}  // namespace unpack
