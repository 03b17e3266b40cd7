/*
 * Switches the console to raw input and to output with escape sequences for the lifetime of a
 * ConsoleModes object, then puts the saved modes back. The system calls go through
 * ConsoleModeCalls, so another implementation can take their place. Input and output are handled
 * separately: if one handle is not a console, the other is still set.
 */
#include "ui/console/console_modes_win.h"

namespace console_ui {
namespace {

// Older SDK headers lack the newer mode bits; their values are fixed by the system.
constexpr DWORD kVirtualTerminalProcessing = 0x0004;
constexpr DWORD kVirtualTerminalInput = 0x0200;

class SystemModes final : public ConsoleModeCalls {
public:
    bool get(HANDLE console, DWORD& mode) override { return ::GetConsoleMode(console, &mode) != 0; }
    bool set(HANDLE console, DWORD mode) override { return ::SetConsoleMode(console, mode) != 0; }
};

}  // namespace

ConsoleModeCalls& systemConsoleModes() {
    static SystemModes modes;
    return modes;
}

ConsoleModes::ConsoleModes(ConsoleModeCalls& calls, HANDLE input, HANDLE output)
    : calls_(calls), input_(input), output_(output) {
    if (calls_.get(input_, savedInput_)) {
        DWORD raw = savedInput_;
        raw &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                   ENABLE_MOUSE_INPUT | kVirtualTerminalInput);
        raw |= ENABLE_WINDOW_INPUT;
        // Only a mode that was really changed is restored, so a failed get or set leaves nothing
        // for the destructor to undo.
        restoreInput_ = calls_.set(input_, raw);
    }
    if (calls_.get(output_, savedOutput_)) {
        const DWORD plain = (savedOutput_ | ENABLE_PROCESSED_OUTPUT) &
                            ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
        // A console that does not know the bit refuses the whole mode.
        virtualTerminal_ = calls_.set(output_, plain | kVirtualTerminalProcessing);
        // The second attempt, without the escape sequence bit, is made only when the first is
        // refused; virtualTerminal_ then stays false.
        restoreOutput_ =
            virtualTerminal_ || calls_.set(output_, plain & ~kVirtualTerminalProcessing);
    }
}

ConsoleModes::~ConsoleModes() {
    if (restoreOutput_) calls_.set(output_, savedOutput_);
    if (restoreInput_) calls_.set(input_, savedInput_);
}

}  // namespace console_ui
