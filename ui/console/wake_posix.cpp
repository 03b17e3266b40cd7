/*
 * A pipe as a wake-up: raise() writes a byte that makes the read end readable for the waiting
 * thread, and drain() empties the pipe so the next wait sleeps again.
 */
#include <fcntl.h>
#include <unistd.h>

#include "ui/console/wake.h"

namespace console_ui {

Wake::Wake() {
    int fds[2];
    // Non-blocking at both ends, or a full pipe would block raise() and an emptied one drain(). If
    // the pipe cannot be made, both stay -1 and raise() and drain() do nothing.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) waitable_ = fds[0], raisable_ = fds[1];
}

Wake::~Wake() {
    if (waitable_ >= 0) ::close(static_cast<int>(waitable_));
    if (raisable_ >= 0) ::close(static_cast<int>(raisable_));
}

void Wake::raise() {
    if (raisable_ < 0) return;
    const char byte = 1;
    // A full pipe wakes anyway.
    [[maybe_unused]] const auto ignored = ::write(static_cast<int>(raisable_), &byte, 1);
}

void Wake::drain() {
    char buffer[256];
    while (waitable_ >= 0 && ::read(static_cast<int>(waitable_), buffer, sizeof buffer) > 0) {
    }
}

}  // namespace console_ui
