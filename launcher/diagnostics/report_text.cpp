#include "launcher/diagnostics/report_text.h"

namespace diagnostics {
namespace {

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

unsigned char* putUnit(unsigned char* out, char32_t unit) {
    *out++ = static_cast<unsigned char>(unit & 0xFF);
    *out++ = static_cast<unsigned char>(unit >> 8);
    return out;
}

}  // namespace

std::size_t EncodeUtf16Le(const wchar_t* text, std::size_t length, unsigned char* out) {
    unsigned char* const start = out;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<char32_t>(text[i]);
        // Where wide text is UTF-16 a character above U+FFFF arrives as its pair already.
        if (isHighSurrogate(c) && i + 1 < length &&
            isLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            out = putUnit(out, c);
            out = putUnit(out, static_cast<char32_t>(text[++i]));
            continue;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // a lone half too
        if (c < 0x10000) {
            out = putUnit(out, c);
        } else {
            c -= 0x10000;
            out = putUnit(out, 0xD800 + (c >> 10));
            out = putUnit(out, 0xDC00 + (c & 0x3FF));
        }
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t WholeCharacters(const wchar_t* text, std::size_t count, std::size_t length) {
    if (count > 1 && count < length && isHighSurrogate(static_cast<char32_t>(text[count - 1])))
        return count - 1;
    return count;
}

std::string Utf16LeBytes(const std::wstring& text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(
        EncodeUtf16Le(text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

}  // namespace diagnostics
