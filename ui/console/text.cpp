#include "ui/console/text.h"

#include <locale.h>
#include <wchar.h>

#include <cstdint>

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

// The columns the system's own table gives a code point: combining marks take none,
// wide East Asian characters two. The table is read under a UTF-8 locale of this
// thread only, whatever locale the launcher runs in; what it cannot place counts one.
std::size_t columnsOf(char32_t c) {
    if (c < 0x80) return 1;
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return 1;
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(previous);
    return width < 0 ? 1 : static_cast<std::size_t>(width);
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
    for (wchar_t w : wide) {
        auto c = static_cast<char32_t>(static_cast<std::uint32_t>(w));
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

std::string padToWidth(std::string_view utf8, std::size_t columns) {
    std::string out = fitToWidth(utf8, columns);
    out.append(columns - displayWidth(out), ' ');
    return out;
}

}  // namespace console_ui
