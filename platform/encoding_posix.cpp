/*
 * Converts between wide strings, read as one code point per wchar_t, and UTF-8. Narrowing checks
 * each unit before encoding it; widening decodes a sequence and then applies the same check, so
 * both directions accept the same code points. A single bad unit or sequence makes the whole
 * conversion give an empty string.
 */
#include <cstdint>

#include "platform/encoding.h"

namespace platform {
namespace {

bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Expects a value that passed isScalarValue. U+00E9 takes the two-byte branch: 0xC0 | 3 is 0xC3
// and 0x80 | 0x29 is 0xA9.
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

}  // namespace

bool appendNarrow(std::wstring_view wide, std::string& out) {
    const std::size_t before = out.size();
    for (wchar_t w : wide) {
        const auto c = static_cast<char32_t>(w);
        if (!isScalarValue(c)) {
            // Drops only what this call added, so the caller's earlier text survives a failure.
            out.resize(before);
            return false;
        }
        appendUtf8(out, c);
    }
    return true;
}

std::string narrowFromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    if (!appendNarrow(wide, out)) return {};
    return out;
}

std::wstring wideFromNarrow(std::string_view narrow) {
    std::wstring out;
    out.reserve(narrow.size());
    std::size_t i = 0;
    while (i < narrow.size()) {
        const auto lead = static_cast<std::uint8_t>(narrow[i]);
        std::size_t length;
        char32_t c;
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07;
        } else {
            return {};
        }
        // Must come before the loop, which would otherwise read past the end of a sequence that is
        // cut short.
        if (i + length > narrow.size()) return {};
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(narrow[i + k]);
            if ((next & 0xC0) != 0x80) return {};
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms would let two byte sequences name the same text.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the 0x80 that a length of 2 requires, so it is refused.
        if (c < kSmallest[length] || !isScalarValue(c)) return {};
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

}  // namespace platform
