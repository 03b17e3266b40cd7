/*
 * Turns one console input record into the few keys the UI knows, or into a note that the window
 * size changed. Other records and key releases add nothing, so a press and its release count once.
 */
#include "ui/console/console_input_win.h"

#include <algorithm>

namespace console_ui {

void keysFromRecord(const INPUT_RECORD& record, std::vector<Key>& keys, bool& resized) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized = true;
        return;
    }
    if (record.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return;
    const wchar_t c = key.uChar.UnicodeChar;
    Key decoded;
    if (c == 0x03) {
        decoded.kind = Key::Kind::Interrupt;
    } else if (c == 0x1b) {
        decoded.kind = Key::Kind::Escape;
    } else if (c == 0x0c) {
        decoded.kind = Key::Kind::Redraw;
    } else if (c >= 0x20 && c < 0x7f) {
        decoded.c = static_cast<char>(c);
    } else {
        return;
    }
    // Bounded: a key held for long is not a thousand presses.
    const int times = std::clamp<int>(key.wRepeatCount, 1, 16);
    for (int i = 0; i < times; ++i) keys.push_back(decoded);
}

}  // namespace console_ui
