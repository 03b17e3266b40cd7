#include "launcher/diagnostics/report_text.h"

namespace diagnostics {
namespace {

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
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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

std::string Utf16LeBytes(const std::wstring& text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(
        EncodeUtf16Le(text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

}  // namespace diagnostics
