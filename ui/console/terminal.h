// The terminal under the interactive screen: raw keys, the alternate screen, the
// signals that end or resize it. Everything is put back when the objects go.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

struct termios;

namespace console_ui {

bool isTerminal(int fd);

struct TerminalSize {
    std::size_t columns = 80;
    std::size_t rows = 24;
};
TerminalSize terminalSize(int fd);

// Raw input (no echo, no line editing, keys as they come, Ctrl-C as a key), the
// alternate screen, no auto-wrap, hidden cursor. The destructor restores all of it.
class TerminalSession {
public:
    TerminalSession(int inFd, int outFd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

private:
    int inFd_;
    int outFd_;
    bool restoreModes_ = false;
    std::unique_ptr<struct termios> saved_;
};

// While it lives, SIGINT, SIGTERM and SIGHUP (and SIGWINCH when asked) no longer end
// the process: they are recorded and wake `wakeFd`. One watch at a time per process.
class SignalWatch {
public:
    SignalWatch(int wakeFd, bool watchResize);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The ending signal received, 0 when none.
    static int endingSignal();
    // True once after each resize.
    static bool takeResize();

private:
    bool watchResize_;
    std::unique_ptr<struct sigaction[]> saved_;
};

}  // namespace console_ui
