#include "ui/console/key_decoder.h"

namespace console_ui {

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
    std::vector<Key> keys;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::AfterEscape:
                if (c == '[') {
                    state_ = State::InCsi;
                    continue;
                }
                if (c == 'O') {
                    state_ = State::InSs3;
                    continue;
                }
                keys.push_back({Key::Kind::Escape});
                state_ = State::Normal;
                break;  // the byte after a lone Escape is a key of its own
            case State::InCsi:
                if (byte >= 0x40 && byte <= 0x7E) state_ = State::Normal;  // final byte
                continue;
            case State::InSs3:
                state_ = State::Normal;
                continue;
            case State::Normal:
                break;
        }
        if (c == '\x1b') {
            state_ = State::AfterEscape;
        } else if (c == '\x03') {
            keys.push_back({Key::Kind::Interrupt});
        } else if (c == '\x0c') {
            keys.push_back({Key::Kind::Redraw});
        } else {
            keys.push_back({Key::Kind::Char, c});
        }
    }
    if (state_ == State::AfterEscape) {
        keys.push_back({Key::Kind::Escape});
        state_ = State::Normal;
    }
    return keys;
}

}  // namespace console_ui
