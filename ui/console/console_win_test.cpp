// The Windows console's pieces that a pipe under Wine cannot show: keys from console
// input records, the console modes set and put back, and the console events that end
// run().
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "ui/console/console_control_win.h"
#include "ui/console/console_input_win.h"
#include "ui/console/console_modes_win.h"
#include "ui/console/terminal.h"

namespace console_ui {
namespace {

// The record is zeroed first, so the control-key state stays 0 even in the Ctrl+C case: the
// decoder has to go by the character 0x03, as a terminal would send it.
INPUT_RECORD keyRecord(bool down, wchar_t c, WORD virtualKey, WORD repeat = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wRepeatCount = repeat;
    return record;
}

// A record that is no key press, or whose character is 0 or outside ASCII, adds no key. A repeat
// count adds the key that many times, but at most 16, so 5000 repeats of a held key cannot flood
// the queue.
TEST(ConsoleInput, RecordsBecomeTheKeysATerminalWouldSend) {
    const Key q{Key::Kind::Char, 'q'};
    const struct {
        const char* name;
        INPUT_RECORD record;
        std::vector<Key> keys;
    } cases[] = {
        {"a letter", keyRecord(true, L'q', 'Q'), {q}},
        {"its release", keyRecord(false, L'q', 'Q'), {}},
        {"held down", keyRecord(true, L'q', 'Q', 3), {q, q, q}},
        {"held for long", keyRecord(true, L'q', 'Q', 5000), std::vector<Key>(16, q)},
        {"Ctrl+C with processed input off", keyRecord(true, 0x03, 'C'), {{Key::Kind::Interrupt}}},
        {"Escape", keyRecord(true, 0x1b, VK_ESCAPE), {{Key::Kind::Escape}}},
        {"Ctrl+L", keyRecord(true, 0x0c, 'L'), {{Key::Kind::Redraw}}},
        {"an arrow", keyRecord(true, 0, VK_UP), {}},
        {"Shift alone", keyRecord(true, 0, VK_SHIFT), {}},
        {"a letter outside ASCII", keyRecord(true, L'\u00fc', 0xBA), {}},
    };
    for (const auto& c : cases) {
        std::vector<Key> keys;
        bool resized = false;
        keysFromRecord(c.record, keys, resized);
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_FALSE(resized) << c.name;
    }
    INPUT_RECORD size{};
    size.EventType = WINDOW_BUFFER_SIZE_EVENT;
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    std::vector<Key> keys;
    bool resized = false;
    // The mouse record has to go first. Both calls share the flag, and after the size record it
    // would be true already.
    keysFromRecord(mouse, keys, resized);
    EXPECT_FALSE(resized);
    keysFromRecord(size, keys, resized);
    EXPECT_TRUE(resized);
    EXPECT_TRUE(keys.empty());
}

// A console that keeps its modes in a table and may refuse virtual-terminal processing.
class FakeConsole final : public ConsoleModeCalls {
public:
    // An unknown handle fails here, which is how a pipe in place of a console looks to
    // ConsoleModes.
    bool get(HANDLE console, DWORD& mode) override {
        const auto at = modes.find(console);
        if (at == modes.end()) return false;
        mode = at->second;
        return true;
    }
    bool set(HANDLE console, DWORD mode) override {
        // A refusal rejects the whole call and leaves the old mode in place, as one unknown bit
        // does on an old console. ConsoleModes therefore needs a separate call without that bit to
        // turn off wrapping there.
        if (!modes.count(console) || (console == refusing && (mode & kTerminal))) return false;
        modes[console] = mode;
        return true;
    }
    static constexpr DWORD kTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING (output)
    std::map<HANDLE, DWORD> modes;
    HANDLE refusing = nullptr;  // the screen buffer that knows no ANSI sequences
};

TEST(ConsoleModes, RawWhileTheScreenRunsAndPutBackExactlyAfterwards) {
    // The handles are mere keys into the fake's table; no system call sees them.
    const auto in = reinterpret_cast<HANDLE>(0x10), out = reinterpret_cast<HANDLE>(0x20);
    // As cmd leaves them: line editing, echo, Ctrl+C processed, quick edit; output wraps.
    const DWORD cookedIn = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                           ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
    const DWORD cookedOut = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "console without ANSI sequences" : "console with ANSI sequences");
        FakeConsole console;
        if (refuse) console.refusing = out;
        console.modes = {{in, cookedIn}, {out, cookedOut}};
        {
            // Lives in its own block, so that the destructor has put the modes back before the
            // comparisons below it.
            ConsoleModes modes(console, in, out);
            EXPECT_EQ(modes.virtualTerminal(), !refuse);
            const DWORD rawIn = console.modes[in];
            EXPECT_EQ(rawIn & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                               ENABLE_MOUSE_INPUT),
                      0u);
            EXPECT_TRUE(rawIn & ENABLE_WINDOW_INPUT);
            EXPECT_EQ(rawIn & (ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS),
                      ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);  // left as the player set it
            const DWORD rawOut = console.modes[out];
            // Checked in both rounds: wrapping must be off even where ANSI sequences were refused,
            // or filling the last column would move the cursor on to the next row.
            EXPECT_EQ(rawOut & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
            EXPECT_EQ((rawOut & FakeConsole::kTerminal) != 0, !refuse);
        }
        // Compares the full value, not single bits, because the saved mode has to come back
        // exactly, including flags the screen never touched.
        EXPECT_EQ(console.modes[in], cookedIn);
        EXPECT_EQ(console.modes[out], cookedOut);
    }
    // Not a console (a pipe): nothing is set, so nothing is put back.
    FakeConsole none;
    {
        // The table is empty, so get() fails for both handles and virtualTerminal() must keep its
        // initial false.
        ConsoleModes modes(none, in, out);
        EXPECT_FALSE(modes.virtualTerminal());
    }
    EXPECT_TRUE(none.modes.empty());
}

// Ctrl+C and Ctrl+Break have signals of their own, while close, logoff and shutdown share the
// hang-up signal. The watch of one round is gone before the next begins, so the first check of
// each round again finds none in place, and a new watch starts with no signal recorded.
TEST(ConsoleEvents, EachEndingEventStandsForItsSignalWhileAWatchIsInPlace) {
    const struct {
        DWORD event;
        int signal;
    } cases[] = {
        {CTRL_C_EVENT, kSignalInterrupt},     {CTRL_BREAK_EVENT, kSignalTerminate},
        {CTRL_CLOSE_EVENT, kSignalHangUp},    {CTRL_LOGOFF_EVENT, kSignalHangUp},
        {CTRL_SHUTDOWN_EVENT, kSignalHangUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(recordConsoleEvent(c.event), 0);  // no watch: the system's default
        Wake wake;
        // Declared after the wake it is given, so it is destroyed before it.
        SignalWatch watch(wake, false);
        EXPECT_EQ(SignalWatch::endingSignal(), 0);
        EXPECT_EQ(recordConsoleEvent(c.event), c.signal);
        EXPECT_EQ(SignalWatch::endingSignal(), c.signal);
        // A timeout of 0 does not wait: the event must have set the wake already, since that is
        // what gets a sleeping run() loop to notice the signal.
        EXPECT_EQ(::WaitForSingleObject(reinterpret_cast<HANDLE>(wake.waitable()), 0),
                  WAIT_OBJECT_0);
    }
    Wake wake;
    SignalWatch watch(wake, false);
    // An event outside the table is left to the system even with a watch in place, and records no
    // signal.
    EXPECT_EQ(recordConsoleEvent(0x1234), 0);
    EXPECT_EQ(SignalWatch::endingSignal(), 0);
}

}  // namespace
}  // namespace console_ui
