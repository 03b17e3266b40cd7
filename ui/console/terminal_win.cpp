#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "ui/console/console_control_win.h"
#include "ui/console/console_input_win.h"
#include "ui/console/console_modes_win.h"
#include "ui/console/std_handle_win.h"
#include "ui/console/terminal.h"

namespace console_ui {
namespace {

std::atomic<int> endingSignalSeen{0};
std::atomic<Wake*> watchWake{nullptr};

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return kSignalInterrupt;
        case CTRL_BREAK_EVENT:
            return kSignalTerminate;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return kSignalHangUp;
        default:
            return 0;
    }
}

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    const int signal = recordConsoleEvent(event);
    if (signal == 0) return FALSE;
    // The system ends the process as soon as the handler returns from these events: wait
    // here so that run() returns and the launcher shuts down in order first (the system
    // still ends the process after its own time-out).
    if (signal == kSignalHangUp) ::Sleep(INFINITE);
    return TRUE;
}

WORD attributeOf(RowStyle style, WORD normal) {
    const WORD background = normal & 0xF0;
    switch (style) {
        case RowStyle::Rule:
            return background | FOREGROUND_INTENSITY;
        case RowStyle::Status:
            return normal | FOREGROUND_INTENSITY;
        case RowStyle::StatusError:
            return background | FOREGROUND_RED | FOREGROUND_INTENSITY;
        case RowStyle::Prompt:  // reversed
            return static_cast<WORD>(((normal & 0x0F) << 4) | ((normal & 0xF0) >> 4));
        case RowStyle::Keys:
        case RowStyle::Normal:
            break;
    }
    return normal;
}

}  // namespace

int recordConsoleEvent(DWORD event) {
    const int signal = signalOf(event);
    Wake* wake = watchWake.load();
    if (signal == 0 || wake == nullptr) return 0;
    endingSignalSeen.store(signal);
    wake->raise();
    return signal;
}

struct TerminalSession::Native {
    Native(HANDLE in, HANDLE out) : input(in), output(out) {}
    HANDLE input;
    HANDLE output;
    std::optional<ConsoleModes> modes;
    HANDLE screen = INVALID_HANDLE_VALUE;  // ours, while the screen runs
    bool ansi = false;                     // frames as ANSI sequences, else console calls
    WORD normalAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
};

struct SignalWatch::Saved {};

const bool kTermNamesTerminal = false;

bool isTerminal(int fd) {
    return isConsole(handleOf(fd));
}

namespace {

// Whether the console really moves the cursor for an ANSI sequence: some consoles take
// the virtual-terminal mode and then print the sequences as text (Wine's does).
bool ansiHonoured(HANDLE buffer) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(buffer, &info)) return false;
    const COORD origin{info.srWindow.Left, info.srWindow.Top};
    ::SetConsoleCursorPosition(buffer, origin);
    if (!writeConsoleText(buffer, L"\x1b[2;3H") || !::GetConsoleScreenBufferInfo(buffer, &info))
        return false;
    return info.dwCursorPosition.X == origin.X + 2 && info.dwCursorPosition.Y == origin.Y + 1;
}

void clear(HANDLE buffer, WORD attributes) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(buffer, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(buffer, L' ', cells, COORD{0, 0}, &done);
    ::FillConsoleOutputAttribute(buffer, attributes, cells, COORD{0, 0}, &done);
}

}  // namespace

TerminalSession::TerminalSession(int inFd, int outFd)
    : native_(std::make_unique<Native>(handleOf(inFd), handleOf(outFd))) {
    Native& n = *native_;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(n.output, &info)) n.normalAttributes = info.wAttributes;
    // A screen buffer of our own, shown instead of the player's (the console's alternate
    // screen): the player's buffer and its modes stay as they were.
    n.screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    const HANDLE target = n.screen != INVALID_HANDLE_VALUE ? n.screen : n.output;
    n.modes.emplace(systemConsoleModes(), n.input, target);
    n.ansi = n.modes->virtualTerminal() && ansiHonoured(target);
    if (n.screen != INVALID_HANDLE_VALUE) {
        // As large as the window: no scroll bars, nothing below the last row.
        const COORD window{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                           static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
        if (window.X > 0 && window.Y > 0) ::SetConsoleScreenBufferSize(n.screen, window);
        clear(n.screen, n.normalAttributes);
        CONSOLE_CURSOR_INFO cursor{1, FALSE};
        ::SetConsoleCursorInfo(n.screen, &cursor);
        ::SetConsoleActiveScreenBuffer(n.screen);
    }
    if (n.ansi)
        (void)writeConsoleText(
            target, utf16FromUtf8(n.screen != INVALID_HANDLE_VALUE ? "\x1b[?25l\x1b[?7l\x1b[2J"
                                                                   : kAnsiEnterScreen));
}

TerminalSession::~TerminalSession() {
    Native& n = *native_;
    if (n.screen != INVALID_HANDLE_VALUE) {
        ::SetConsoleActiveScreenBuffer(n.output);
    } else if (n.ansi) {
        (void)writeConsoleText(n.output, utf16FromUtf8(kAnsiLeaveScreen));
    }
    n.modes.reset();
    if (n.screen != INVALID_HANDLE_VALUE) ::CloseHandle(n.screen);
}

TerminalSize TerminalSession::size() const {
    const Native& n = *native_;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE shown = n.screen != INVALID_HANDLE_VALUE ? n.screen : n.output;
    if (!::GetConsoleScreenBufferInfo(shown, &info)) return {};
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return {};
    return {static_cast<std::size_t>(columns), static_cast<std::size_t>(rows)};
}

const char* TerminalSession::drawing() const {
    if (native_->ansi) return "ANSI sequences (virtual-terminal processing)";
    return native_->screen != INVALID_HANDLE_VALUE ? "console calls on a screen buffer of its own"
                                                   : "console calls on the player's screen buffer";
}

void TerminalSession::draw(const std::vector<ScreenRow>& rows) {
    Native& n = *native_;
    const HANDLE target = n.screen != INVALID_HANDLE_VALUE ? n.screen : n.output;
    if (n.ansi) {
        (void)writeConsoleText(target, utf16FromUtf8(ansiFrame(rows)));  // one frame, one write
        return;
    }
    // Row by row; only this thread draws, so rows never mix.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ::SetConsoleCursorPosition(target, COORD{0, static_cast<SHORT>(i)});
        ::SetConsoleTextAttribute(target, attributeOf(rows[i].style, n.normalAttributes));
        (void)writeConsoleText(target, utf16FromUtf8(rows[i].text));
    }
    ::SetConsoleTextAttribute(target, n.normalAttributes);
}

TerminalInput TerminalSession::wait(Wake& wake, int timeoutMs) {
    Native& n = *native_;
    TerminalInput input;
    const HANDLE handles[2] = {n.input, reinterpret_cast<HANDLE>(wake.waitable())};
    const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(timeoutMs));
    if (woke == WAIT_FAILED) {
        input.closed = true;
        return input;
    }
    if (woke == WAIT_OBJECT_0 + 1) wake.drain();
    DWORD pending = 0;
    if (!::GetNumberOfConsoleInputEvents(n.input, &pending)) {
        input.closed = true;
        return input;
    }
    if (pending == 0) return input;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputW(n.input, records, 64, &got)) {
        input.closed = true;
        return input;
    }
    for (DWORD i = 0; i < got; ++i) keysFromRecord(records[i], input.keys, input.resized);
    return input;
}

SignalWatch::SignalWatch(Wake& wake, bool watchResize) : watchResize_(watchResize) {
    endingSignalSeen.store(0);
    watchWake.store(&wake);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

SignalWatch::~SignalWatch() {
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    watchWake.store(nullptr);
}

int SignalWatch::endingSignal() {
    return endingSignalSeen.load();
}

bool SignalWatch::takeResize() {
    return false;  // a console reports its size changes among its input records
}

}  // namespace console_ui
