// Turns the bytes a terminal sends into keys. Escape sequences (arrows, function keys)
// are swallowed whole, so that the letters inside them never count as commands.
#pragma once

#include <string_view>
#include <vector>

namespace console_ui {

struct Key {
    enum class Kind { Char, Escape, Interrupt, Redraw };
    Kind kind = Kind::Char;
    char c = 0;
    bool operator==(const Key&) const = default;
};

class KeyDecoder {
public:
    // Keys in `bytes`; a lone Escape at the end of a read counts as the Escape key.
    std::vector<Key> feed(std::string_view bytes);

private:
    enum class State { Normal, AfterEscape, InCsi, InSs3 };
    State state_ = State::Normal;
};

}  // namespace console_ui
