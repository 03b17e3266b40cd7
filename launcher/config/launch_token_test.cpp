/*
 * Checks launch tokens by taking them apart again with a separate decoder and keystream from the
 * test support code. Nearly all tests pass a fixed moment, so the expected time is known, and it
 * is formatted in local time just as the token's is, which makes the results independent of the
 * machine's time zone.
 */
#include "launcher/config/launch_token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "launcher/common/strings.h"
#include "platform/local_time.h"
#include "settings/build_settings.h"
#include "tests/launch_token_decoder.h"

namespace config {

namespace {

using test_support::bytesFromHex;
using test_support::rc4Keystream;

std::string decode(const std::wstring& token) {
    return test_support::decodeLaunchToken(token, settings::kLaunchTokenKey);
}

std::string stampOf(std::time_t moment) {
    const std::tm local = platform::localTime(moment);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M", &local);
    return text;
}

constexpr std::time_t kMoment = 1700000000;  // 2023-11-14, 22:13 UTC

// Checks the helper's keystream against a known result first, because a later test uses it to
// choose its input.
TEST(LaunchToken, TheReceiversKeystreamIsRc4) {
    // The published test vector: key "Key", plain text "Plaintext".
    const std::string plain = "Plaintext";
    const std::uint8_t expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    const auto k = rc4Keystream("Key", plain.size());
    for (std::size_t n = 0; n < plain.size(); ++n) {
        EXPECT_EQ(static_cast<std::uint8_t>(plain[n]) ^ k[n], expected[n]);
    }
}

TEST(LaunchToken, EnciphersInputWithASeparatorAndTheTime) {
    for (const std::wstring input : {L"a-b", L"user/ticket", L"-", L"\u00FCser-1", L"x/y-z"}) {
        SCOPED_TRACE(common::toNarrow(input));
        const std::wstring token = makeLaunchToken(input, kMoment);
        const std::string narrow = common::toNarrow(input);
        // One for the "/" and twelve for the time, two digits a byte: "a-b" gives 2 * (3 + 1 + 12)
        // = 32.
        EXPECT_EQ(token.size(), 2 * (narrow.size() + 1 + 12));
        EXPECT_EQ(token.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
        EXPECT_EQ(decode(token), narrow + "/" + stampOf(kMoment));
    }
}

TEST(LaunchToken, InputWithoutSeparatorComesBackUnchanged) {
    for (const std::wstring input : {L"", L"12345", L"user_ticket", L"a b", L"\u00FCber"}) {
        EXPECT_EQ(makeLaunchToken(input, kMoment), input);
    }
}

TEST(LaunchToken, SameMinuteSameTokenNextMinuteAnother) {
    // Goes back to the start of the minute, here by 20 seconds, so that adding 59 stays inside it
    // and adding 60 leaves it.
    const std::time_t minute = kMoment - kMoment % 60;
    EXPECT_EQ(makeLaunchToken(L"a-b", minute), makeLaunchToken(L"a-b", minute + 59));
    EXPECT_NE(makeLaunchToken(L"a-b", minute), makeLaunchToken(L"a-b", minute + 60));
}

TEST(LaunchToken, AByteEqualToItsKeystreamByteStaysAsItIs) {
    // Place a byte equal to its keystream byte where plain RC4 would make a zero.
    const auto k = rc4Keystream(settings::kLaunchTokenKey, 100);
    // Position 0 is taken by the "-" that makes the input be enciphered. Only printable bytes will
    // do, since the byte has to survive the conversion to wide text and back.
    std::size_t at = 1;
    while (at < k.size() && (k[at] < 0x21 || k[at] > 0x7E)) ++at;
    ASSERT_LT(at, k.size()) << "no printable keystream byte in reach";
    // The "-" and at - 1 letters fill the positions before `at`: for 5, four letters, and the
    // chosen byte lands at index 5.
    std::string input = "-" + std::string(at - 1, 'a') + static_cast<char>(k[at]);
    const auto cipher = bytesFromHex(makeLaunchToken(common::toWide(input), kMoment));
    ASSERT_GT(cipher.size(), at);
    EXPECT_EQ(cipher[at], k[at]);
    for (const auto byte : cipher) EXPECT_NE(byte, 0);
}

TEST(LaunchToken, PlainTextOfAtMost127BytesOnly) {
    const std::wstring longest = L"-" + std::wstring(113, L'a');  // 114 + 1 + 12 = 127
    EXPECT_EQ(makeLaunchToken(longest, kMoment).size(), 254u);
    // One more letter makes 128 bytes of plain text.
    EXPECT_EQ(makeLaunchToken(longest + L"a", kMoment), L"");
    // The limit counts narrow bytes: 57 two-byte characters are 114 bytes.
    EXPECT_EQ(makeLaunchToken(L"-" + std::wstring(56, L'\u00FC') + L"a", kMoment).size(), 254u);
    // 1 + 114 narrow bytes and 13 for "/" and the time make 128, though the input has only 58
    // characters.
    EXPECT_EQ(makeLaunchToken(L"-" + std::wstring(57, L'\u00FC'), kMoment), L"");
}

}  // namespace

}  // namespace config
