// Pipes and the ending signal for the console UI's in-process tests, in each system's
// own form: a POSIX pipe and SIGTERM, a C run-time pipe and Ctrl+Break on Windows.
#pragma once

#include <cstddef>

namespace console_ui::test {

bool openPipe(int fds[2]);
// Bytes read (> 0), 0 at the end, < 0 on an error.
long readPipe(int fd, char* buffer, std::size_t size);
void closePipe(int fd);

// What ends run() as SIGTERM does: the signal itself, or Ctrl+Break as the console's
// control handler hears it.
void sendTermination();
// True when nothing of the UI catches the termination any more.
bool terminationAtDefault();

}  // namespace console_ui::test
