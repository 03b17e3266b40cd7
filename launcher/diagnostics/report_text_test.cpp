#include "launcher/diagnostics/report_text.h"

#include <gtest/gtest.h>

#include <string>

namespace diagnostics {
namespace {

// A character above U+FFFF as the platform's wide text holds it: one UTF-32 unit, or
// its UTF-16 pair.
std::wstring wideOf(char32_t c) {
    if constexpr (sizeof(wchar_t) == 4) {
        return std::wstring(1, static_cast<wchar_t>(c));
    } else {
        const char32_t v = c - 0x10000;
        return {static_cast<wchar_t>(0xD800 + (v >> 10)),
                static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
    }
}

TEST(ReportText, EncodesEveryCharacterAsUtf16LeAndOnlyBrokenOnesAsReplacement) {
    const struct {
        const char* what;
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {"ASCII and Hangul", L"A\uD55C", std::string("A\0\x5C\xD5", 4)},
        {"above U+FFFF", wideOf(0x1F600) + L"x", std::string("\x3D\xD8\x00\xDEx\0", 6)},
        {"the last character", wideOf(0x10FFFF), std::string("\xFF\xDB\xFF\xDF", 4)},
        {"a lone first half", std::wstring(1, wchar_t(0xD83D)) + L"x",
         std::string("\xFD\xFFx\0", 4)},
        {"a lone second half", std::wstring(1, wchar_t(0xDE00)), std::string("\xFD\xFF", 2)},
        {"halves in the wrong order", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)},
         std::string("\xFD\xFF\xFD\xFF", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16LeBytes(c.text), c.bytes) << c.what;
}

TEST(ReportText, APieceNeverEndsInsideAPair) {
    const std::wstring text = L"a" + wideOf(0x1F600) + L"b";
    const std::size_t first = sizeof(wchar_t) == 2 ? 1 : 2;  // 2 cuts the pair in UTF-16
    EXPECT_EQ(WholeCharacters(text.data(), 2, text.size()), first);
    EXPECT_EQ(WholeCharacters(text.data(), text.size(), text.size()), text.size());
    EXPECT_EQ(WholeCharacters(text.data(), 1, text.size()), 1u);
}

}  // namespace
}  // namespace diagnostics
