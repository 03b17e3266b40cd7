#include "platform/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, RoundTripsTextOutsideAscii) {
    const std::wstring wide = L"launcher/update/\u00e9\u4e2d\U0001F600.zip";
    const std::string narrow = platform::narrowFromWide(wide);
    EXPECT_EQ(narrow, "launcher/update/\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80.zip");
    EXPECT_EQ(platform::wideFromNarrow(narrow), wide);
}

TEST(Encoding, UnconvertibleInputGivesEmptyResult) {
    const char* const badNarrow[] = {
        "\xFF",              // no valid lead byte
        "ab\xC3",            // cut short
        "\xC3\x28",          // bad continuation
        "\xC0\xAF",          // overlong "/"
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
    };
    for (const char* text : badNarrow) EXPECT_EQ(platform::wideFromNarrow(text), L"") << text;

    EXPECT_EQ(platform::narrowFromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    // Relies on a wchar_t wider than 16 bits, since a narrower one could not hold 0x110000.
    EXPECT_EQ(platform::narrowFromWide(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
    EXPECT_EQ(platform::narrowFromWide(L""), "");
    EXPECT_EQ(platform::wideFromNarrow(""), L"");
}

TEST(Encoding, DecodesTextOfAGivenCodePage) {
    const struct {
        const char* what;
        unsigned codePage;
        std::string text;
        std::wstring wide;  // empty: not text of that code page
    } cases[] = {
        {"Korean in CP949", 949, "data/\xC7\xD1\xB1\xDB.txt", L"data/\uD55C\uAE00.txt"},
        {"CP949 beyond EUC-KR", 949, "\x81\x41", L"\uAC02"},
        {"Japanese in CP932", 932, "\x93\xFA\x96\x7B", L"\u65E5\u672C"},
        {"Western in CP1252", 1252, "caf\xE9 \x80", L"caf\u00E9 \u20AC"},
        {"UTF-8", platform::kUtf8CodePage, "\xED\x95\x9C", L"\uD55C"},
        {"CP949 cut inside a character", 949, "a\xC7", L""},
        {"CP949 with a byte it lacks", 949, "\xFF\xFF", L""},
        {"UTF-8 read as UTF-8 only", platform::kUtf8CodePage, "\xC7\xD1", L""},
        {"a code page nobody knows", 59999, "abc", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::wideFromCodePage(c.text, c.codePage), c.wide) << c.what;
    EXPECT_EQ(platform::wideFromCodePage("", 949), L"");
}

}  // namespace
