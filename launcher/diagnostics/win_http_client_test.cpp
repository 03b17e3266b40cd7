#include "launcher/diagnostics/win_http_client.h"

#include <gtest/gtest.h>

namespace diagnostics::http_rules {
namespace {

TEST(HttpRules, StatusLineDecidesSuccess) {
    struct Case {
        const wchar_t* headers;
        bool accepted;
    };
    const Case cases[] = {
        {L"HTTP/1.1 200 OK\r\n\r\n", true},
        {L"HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n", true},
        {L"HTTP/1.1 400 Bad Request\r\n\r\n", true},
        {L"HTTP/1.1 401 Unauthorized\r\n\r\n", false},
        {L"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {L"HTTP/1.1 199 Early\r\n\r\n", false},
        {L"HTTP/1.1 302\r\n\r\n", false},  // the code must be ended by a space
        {L"HTTP/1.1 200", false},
        {L"HTTP/1.1 2x0 OK\r\n\r\n", false},
        {L"HTTP/1.1  200 OK\r\n\r\n", false},
        {L"HTTP/1.1 99999999999999999999 OK\r\n\r\n", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusAccepted(c.headers), c.accepted) << c.headers;
}

TEST(HttpRules, CharsetIsFoundInAnyCaseAndEndsAtTheFirstDelimiter) {
    struct Case {
        const wchar_t* headers;
        const wchar_t* charset;
    };
    const Case cases[] = {
        // The carriage return before the line feed stays part of the value.
        {L"HTTP/1.1 200 OK\r\nContent-Type: text/html; Charset=UTF-8\r\n\r\n", L"utf-8\r"},
        {L"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=iso-8859-1; x=y\r\n\r\n",
         L"iso-8859-1"},
        {L"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", L""},
        {L"charset=abc", L"ab"},  // no delimiter: up to the block's last character
    };
    for (const auto& c : cases) EXPECT_EQ(CharsetOf(c.headers), c.charset) << c.headers;
}

TEST(HttpRules, OversizedBodyIsCutAtACharacterBoundary) {
    const std::size_t limit = WinHttpClient::kBodyBufferSize - 1;
    EXPECT_EQ(BodyForBuffer(std::wstring(limit, L'a')).size(), limit);
    EXPECT_EQ(BodyForBuffer(std::wstring(limit + 100, L'a')).size(), limit);
    // "é" takes two bytes and would end one byte past the limit: it goes whole.
    const std::string cut = BodyForBuffer(std::wstring(limit - 1, L'a') + L"\u00E9");
    EXPECT_EQ(cut, std::string(limit - 1, 'a'));
    EXPECT_EQ(BodyForBuffer(L"caf\u00E9"), "caf\xC3\xA9");
}

TEST(HttpRules, LenientDecodingReplacesBytesThatFormNoCharacter) {
    EXPECT_EQ(DecodeLenient("caf\xC3\xA9"), L"caf\u00E9");
    EXPECT_EQ(DecodeLenient("a\xE9z\xC3"), L"a\uFFFDz\uFFFD");
}

}  // namespace
}  // namespace diagnostics::http_rules
