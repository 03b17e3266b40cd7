#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "ui/console/console_control_win.h"
#include "ui/console/tests/test_os.h"

namespace console_ui::test {

bool openPipe(int fds[2]) {
    return ::_pipe(fds, 1 << 16, _O_BINARY) == 0;
}

long readPipe(int fd, char* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(size));
}

void closePipe(int fd) {
    ::_close(fd);
}

// A test has no console of its own to press Ctrl+Break in (a pipe under Wine has none):
// the event goes the way the control handler takes it.
void sendTermination() {
    recordConsoleEvent(CTRL_BREAK_EVENT);
}

bool terminationAtDefault() {
    return recordConsoleEvent(CTRL_BREAK_EVENT) == 0;
}

}  // namespace console_ui::test
