/*
 * Converts between wide strings and UTF-8 with its own coder and decoder, taking each wchar_t as
 * one whole code point, and reads other code pages through iconv. Text that fails to decode or
 * encode gives an empty result, not a partial one. The ANSI functions use the narrow encoding
 * directly.
 */
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/encoding.h"

namespace platform {
namespace {

bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Expects a scalar value; appendNarrow checks that first. U+20AC takes the three-byte branch:
// 0xE0|2, 0x80|2, 0x80|0x2C, giving E2 82 AC.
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

// One converter from a code page to UTF-32LE, kept by each thread for the code page it
// last used: a file list converts every name that is not ASCII.
class CodePageDecoder {
public:
    CodePageDecoder() = default;
    ~CodePageDecoder() { close(); }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // False when the system's converters do not know the code page.
    bool use(unsigned codePage) {
        // The number alone is not enough: after a failed open it is stored too, but no converter
        // is ready.
        if (codePage == codePage_ && ready()) return true;
        close();
        codePage_ = codePage;
        const std::string name = "CP" + std::to_string(codePage);
        // Naming the byte order keeps iconv from writing a byte order mark, which decode would
        // take for a character.
        converter_ = iconv_open("UTF-32LE", name.c_str());
        return ready();
    }

    std::wstring decode(std::string_view text) {
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
        std::string units(text.size() * 4, '\0');  // no byte gives more than one character
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* out = units.data();
        std::size_t outLeft = units.size();
        // A malformed sequence, or one cut off at the end of the text, makes iconv fail, and the
        // whole text is refused.
        if (iconv(converter_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0)
            return {};
        std::wstring wide;
        // iconv has moved `out` past the last unit written. A two-byte character gets an 8-byte
        // buffer but fills 4, so the loop runs once.
        for (const char* unit = units.data(); unit < out; unit += 4) {
            const char32_t c = static_cast<char32_t>(static_cast<std::uint8_t>(unit[0])) |
                               static_cast<char32_t>(static_cast<std::uint8_t>(unit[1])) << 8 |
                               static_cast<char32_t>(static_cast<std::uint8_t>(unit[2])) << 16 |
                               static_cast<char32_t>(static_cast<std::uint8_t>(unit[3])) << 24;
            if (!isScalarValue(c)) return {};
            wide += static_cast<wchar_t>(c);
        }
        return wide;
    }

private:
    // iconv_open reports failure as -1, not null; the same value marks a closed converter, so
    // close() may be called repeatedly.
    bool ready() const { return converter_ != reinterpret_cast<iconv_t>(-1); }
    void close() {
        if (ready()) iconv_close(converter_);
        converter_ = reinterpret_cast<iconv_t>(-1);
    }

    unsigned codePage_ = 0;
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

unsigned systemAnsiCodePage() {
    return kUtf8CodePage;
}

std::wstring wideFromCodePage(std::string_view text, unsigned codePage) {
    if (codePage == kUtf8CodePage) return wideFromNarrow(text);
    if (text.empty()) return {};
    // A converter carries shift state between calls, so threads must not share one.
    thread_local CodePageDecoder decoder;
    if (!decoder.use(codePage)) return {};
    return decoder.decode(text);
}

bool appendNarrow(std::wstring_view wide, std::string& out) {
    // Characters may already be appended when a bad one turns up: with "ab" in `out`, "c" and then
    // a lone surrogate cut it from 3 bytes back to 2.
    const std::size_t before = out.size();
    for (wchar_t w : wide) {
        const auto c = static_cast<char32_t>(w);
        if (!isScalarValue(c)) {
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
        // Checked before the continuation bytes are read, so a sequence cut short never reads past
        // the end.
        if (i + length > narrow.size()) return {};
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(narrow[i + k]);
            if ((next & 0xC0) != 0x80) return {};
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms would let two byte sequences name the same text.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Indexed by sequence length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
        // require. ED A0 80 is long enough for its value, 0xD800, but that is a surrogate.
        if (c < kSmallest[length] || !isScalarValue(c)) return {};
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

bool processCodePageIsUtf8() {
    return true;
}

std::wstring wideFromAnsi(std::string_view ansi) {
    return wideFromNarrow(ansi);
}

std::optional<std::string> ansiFromNarrow(std::string_view narrow) {
    return std::string(narrow);
}

}  // namespace platform
