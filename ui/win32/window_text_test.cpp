// The console's text helpers on UTF-16 wide strings, and the sentences they feed.
#include <gtest/gtest.h>

#include "ui/console/screen_model.h"
#include "ui/console/text.h"
#include "ui/win32/utf16.h"

namespace {

TEST(WindowText, WideTextReachesUtf8WholeAndHalvesOfPairsAreMarked) {
    struct Case {
        const char* name;
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", L"abc", "abc"},
        {"two and three bytes", L"\u00dc\u0e40\uac8c", "\xc3\x9c\xe0\xb9\x80\xea\xb2\x8c"},
        {"surrogate pair", L"\xd83c\xdfae!", "\xf0\x9f\x8e\xae!"},
        {"lone high at the end", L"a\xd83c", "a?"},
        {"lone low",
         L"\xdfae"
         L"b",
         "?b"},
        {"high then high", L"\xd83c\xd83c\xdfae", "?\xf0\x9f\x8e\xae"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_ui::toUtf8(c.wide), c.utf8) << c.name;
        if (c.utf8.find('?') == std::string::npos) {
            EXPECT_EQ(window_ui::toUtf16(c.utf8), c.wide) << c.name;
        }
    }
}

TEST(WindowText, OutsideTextIsMadePrintableAndCutWhereItIsWide) {
    EXPECT_EQ(console_ui::printable("a\tb\x1b[2Jc\xff\xc3"), "a b?[2Jc??");
    // Hangul takes two columns each, as on the console.
    EXPECT_EQ(console_ui::fitToWidth("\xea\xb2\x8c\xec\x9e\x84 abcdef", 8),
              "\xea\xb2\x8c\xec\x9e\x84 ...");
    EXPECT_EQ(console_ui::padToWidth("\xc3\x9c", 3), "\xc3\x9c  ");
    EXPECT_EQ(console_ui::fitToWidth("abcdef", 2), "..");
}

TEST(WindowText, StatusWordsWithPairsReadWhole) {
    console_ui::ScreenModel model;
    model.setStatus(L"UPDATE_ERROR.\xd83c\xdfae");
    EXPECT_EQ(model.statusLine(), "The update failed (\xf0\x9f\x8e\xae).");
}

}  // namespace
