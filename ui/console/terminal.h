// The terminal under the interactive screen: raw keys, a screen of its own, the signals
// (console events on Windows) that end it. Everything is put back when the objects go.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ui/console/key_decoder.h"
#include "ui/console/screen_model.h"
#include "ui/console/wake.h"

namespace console_ui {

// The signals that end run(), by their POSIX numbers: run() returns 128 + the number.
// On Windows Ctrl+C stands for SIGINT, Ctrl+Break for SIGTERM, and closing the console,
// logging off or shutting down for SIGHUP.
inline constexpr int kSignalHangUp = 1;
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalTerminate = 15;

// A terminal (a Windows console) rather than a pipe, a file or nothing.
bool isTerminal(int fd);
// Whether TERM (and its terminfo entry) says what the terminal can show: on POSIX; a
// Windows console is drawn through its own calls when it takes no ANSI sequences.
extern const bool kTermNamesTerminal;

struct TerminalSize {
    std::size_t columns = 80;
    std::size_t rows = 24;
};

// What arrived while waiting.
struct TerminalInput {
    std::vector<Key> keys;
    bool closed = false;   // the input ended (or cannot be read any more)
    bool resized = false;  // the terminal changed its size
};

// Raw input (no echo, no line editing, keys as they come, Ctrl-C as a key), a screen of
// its own (the alternate screen), no auto-wrap, hidden cursor. The destructor restores
// all of it. Used by one thread at a time.
class TerminalSession {
public:
    TerminalSession(int inFd, int outFd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    TerminalSize size() const;
    // How frames are drawn, for the log: "ANSI sequences" or "console calls".
    const char* drawing() const;
    // Draws one frame, top row first.
    void draw(const std::vector<ScreenRow>& rows);
    // Waits at most `timeoutMs` for keys, for the end of the input or for `wake`
    // (drained here).
    TerminalInput wait(Wake& wake, int timeoutMs);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

// While it lives, SIGINT, SIGTERM and SIGHUP (and SIGWINCH when asked; on Windows the
// console events above) no longer end the process: they are recorded and raise `wake`.
// One watch at a time per process.
class SignalWatch {
public:
    SignalWatch(Wake& wake, bool watchResize);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The ending signal received (kSignal...), 0 when none.
    static int endingSignal();
    // True once after each resize.
    static bool takeResize();

    struct Saved;

private:
    bool watchResize_;
    std::unique_ptr<Saved> saved_;
};

// The escape sequences of a frame for a terminal that understands ANSI (VT100) ones:
// each row moved to, styled, written; the whole frame one buffer.
std::string ansiFrame(const std::vector<ScreenRow>& rows);
// Entering and leaving the screen: alternate screen, no auto-wrap, hidden cursor.
inline constexpr char kAnsiEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
inline constexpr char kAnsiLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace console_ui
