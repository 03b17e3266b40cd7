// The console modes the screen needs, set on start and put back when the object goes.
// The console calls are behind a small interface, so that a test can play a console
// that refuses a mode.
#pragma once

#include <windows.h>

namespace console_ui {

class ConsoleModeCalls {
public:
    virtual ~ConsoleModeCalls() = default;
    virtual bool get(HANDLE console, DWORD& mode) = 0;
    virtual bool set(HANDLE console, DWORD mode) = 0;
};
ConsoleModeCalls& systemConsoleModes();

class ConsoleModes {
public:
    // Input: keys one by one, no echo, Ctrl+C as a key, size changes reported. Output:
    // ANSI sequences interpreted when the console can (virtual-terminal processing),
    // no wrap at the end of a row.
    ConsoleModes(ConsoleModeCalls& calls, HANDLE input, HANDLE output);
    ~ConsoleModes();
    ConsoleModes(const ConsoleModes&) = delete;
    ConsoleModes& operator=(const ConsoleModes&) = delete;

    // The console takes ANSI sequences; otherwise the screen is drawn through the
    // console's own calls.
    bool virtualTerminal() const { return virtualTerminal_; }

private:
    ConsoleModeCalls& calls_;
    HANDLE input_;
    HANDLE output_;
    DWORD savedInput_ = 0;
    DWORD savedOutput_ = 0;
    bool restoreInput_ = false;
    bool restoreOutput_ = false;
    bool virtualTerminal_ = false;
};

}  // namespace console_ui
