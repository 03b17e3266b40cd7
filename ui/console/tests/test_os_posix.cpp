/*
 * Wraps POSIX pipe, read and close, and sends SIGTERM to the test's own process. The check for the
 * default handler passes sigaction no new action, so it reads the handler without changing it.
 */
#include <unistd.h>

#include <csignal>

#include "ui/console/tests/test_os.h"

namespace console_ui::test {

bool openPipe(int fds[2]) {
    return ::pipe(fds) == 0;
}

long readPipe(int fd, char* buffer, std::size_t size) {
    return static_cast<long>(::read(fd, buffer, size));
}

void closePipe(int fd) {
    ::close(fd);
}

void sendTermination() {
    ::kill(::getpid(), SIGTERM);
}

bool terminationAtDefault() {
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

}  // namespace console_ui::test
