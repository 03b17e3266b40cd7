#include "launcher/transfer/request_address.h"

#include <gtest/gtest.h>

namespace transfer {

namespace {

TEST(RequestAddress, EscapesWhatARequestLineCannotCarryAndKeepsExistingEscapes) {
    struct Case {
        const wchar_t* url;
        const char* sent;
    } const cases[] = {
        {L"http://h/pds/steps/step_0002.zip", "http://h/pds/steps/step_0002.zip"},
        {L"http://h/a b%20c", "http://h/a%20b%20c"},
        {L"http://h/\uAC8C\uC784.torrent", "http://h/%EA%B2%8C%EC%9E%84.torrent"},
        {L"http://h/\u0E40\u0E01\u0E21/\u00DC", "http://h/%E0%B9%80%E0%B8%81%E0%B8%A1/%C3%9C"},
        {L"http://h/tab\there\x7F", "http://h/tab%09here%7F"},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer::requestAddress(c.url), c.sent) << c.sent;
}

}  // namespace

}  // namespace transfer
