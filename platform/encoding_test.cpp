/*
 * Checks the two conversions against each other and against fixed UTF-8 bytes, then against input
 * that must give an empty string. The sample text holds characters of one, two, three and four
 * bytes, so each length is encoded and decoded once at least.
 */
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

}  // namespace
