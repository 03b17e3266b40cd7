#include "ui/console/text.h"

#include <algorithm>
#include <cstdint>

#include "ui/console/text_width.h"

namespace console_ui {
namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeOne(std::string_view text, std::size_t pos, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    out = value;
    return length;
}

// Walks a printable text code point by code point.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = '?';
        std::size_t length = decodeOne(text, pos, c);
        if (length == 0) length = 1, c = '?';
        if (!visit(text.substr(pos, length), c)) return;
        pos += length;
    }
}

}  // namespace

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto c = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i]));
        // Where wide text is UTF-16 a character past U+FFFF comes as a surrogate pair.
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
                const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i + 1]));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
        appendUtf8(out, c);
    }
    return out;
}

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t c = 0;
        const std::size_t length = decodeOne(utf8, pos, c);
        if (length == 0) {
            out += '?';
            ++pos;
            continue;
        }
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            out += '?';
        } else {
            out.append(utf8.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    forEachCodePoint(utf8, [&](std::string_view, char32_t c) {
        width += columnsOf(c);
        return true;
    });
    return width;
}

std::string fitToWidth(std::string_view utf8, std::size_t columns) {
    if (displayWidth(utf8) <= columns) return std::string(utf8);
    const std::size_t keep = columns >= 3 ? columns - 3 : 0;
    std::string out;
    std::size_t width = 0;
    forEachCodePoint(utf8, [&](std::string_view bytes, char32_t c) {
        const std::size_t w = columnsOf(c);
        if (width + w > keep) return false;
        out.append(bytes);
        width += w;
        return true;
    });
    out.append(std::string(columns - width >= 3 ? 3 : columns - width, '.'));
    return out;
}

std::vector<std::string> wrapToWidth(std::string_view utf8, std::size_t columns) {
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::string> lines(1);
    std::size_t width = 0;  // of lines.back()
    std::string blanks;     // between the last word and the next
    const auto breakLine = [&] {
        lines.emplace_back();
        width = 0;
        blanks.clear();
    };
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (utf8[pos] == ' ') {
            blanks += ' ';
            ++pos;
            continue;
        }
        std::size_t end = utf8.find(' ', pos);
        if (end == std::string_view::npos) end = utf8.size();
        const std::string_view word = utf8.substr(pos, end - pos);
        pos = end;
        const std::size_t wordWidth = displayWidth(word);
        if (width > 0 && width + blanks.size() + wordWidth > columns) {
            // On a line of its own the word fits, or at least loses less of its line.
            if (wordWidth <= columns || width + blanks.size() >= columns) breakLine();
        }
        if (width > 0) lines.back() += blanks, width += blanks.size();
        blanks.clear();
        forEachCodePoint(word, [&](std::string_view bytes, char32_t c) {
            const std::size_t w = columnsOf(c);
            if (width + w > columns && width > 0) breakLine();
            lines.back().append(bytes);
            width += w;
            return true;
        });
    }
    return lines;
}

std::string padToWidth(std::string_view utf8, std::size_t columns) {
    std::string out = fitToWidth(utf8, columns);
    out.append(columns - displayWidth(out), ' ');
    return out;
}

}  // namespace console_ui
