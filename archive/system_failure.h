// Why a call of the library's file layer failed, in the system's own terms. Each
// call that fails leaves its reason for the calling thread (errno on POSIX, the
// thread's last error on Windows); the words and the full-disk test are the system's.
#pragma once

#include <string>

namespace unpack {

// The reason the last failed call left on this thread.
int lastSystemFailure();

// Leaves `failure` as this thread's reason, as a failed call would.
void setSystemFailure(int failure);

// Whether the reason is a full disk (or an exhausted quota).
bool isDiskFull(int failure);

// Whether the C run-time's error number of a file that libarchive could not open may
// mean another program holds it, so that the open is worth trying again (Windows only:
// its run-time says EACCES for that).
bool mayBeHeldOpen(int error);

// The system's words for the reason, as UTF-8, without a line end.
std::string systemFailureText(int failure);

}  // namespace unpack
