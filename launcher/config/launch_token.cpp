/*
 * Turns an input that holds "/" or "-" into a hex token that also carries the local time to the
 * minute. The input is narrowed to bytes, joined with "/" and the time, measured, enciphered,
 * written as hex and widened again. An empty result stands for a failed conversion or a text that
 * is too long, but also for an empty input.
 */
#include "launcher/config/launch_token.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "launcher/common/strings.h"
#include "platform/local_time.h"
#include "settings/build_settings.h"

namespace config {

namespace {

constexpr std::size_t kMaxPlainBytes = 127;
// The array's closing zero is not part of the key.
constexpr std::string_view kKey{settings::kLaunchTokenKey, sizeof settings::kLaunchTokenKey - 1};

// RC4, except that a byte equal to its keystream byte is kept as it is: the result
// then never holds a zero byte and can travel as a terminated string.
std::string encipher(std::string_view plain) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t n = 0; n < s.size(); ++n) s[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    for (std::size_t n = 0; n < s.size(); ++n) {
        // The casts keep each sum modulo 256, so it is always a valid index into s.
        j = static_cast<std::uint8_t>(j + s[n] + static_cast<std::uint8_t>(kKey[n % kKey.size()]));
        std::swap(s[n], s[j]);
    }
    std::string out;
    std::uint8_t i = 0;
    // The key schedule leaves j at some other value, and the keystream has to start from 0.
    j = 0;
    for (const char c : plain) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        const std::uint8_t k = s[static_cast<std::uint8_t>(s[i] + s[j])];
        const auto p = static_cast<std::uint8_t>(c);
        // With k and p both 0x41 the XOR would give 0, so 0x41 is kept. A receiver reverses this
        // by the same test.
        out += static_cast<char>(k == p ? p : p ^ k);
    }
    return out;
}

std::string lowerHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

}  // namespace

std::wstring makeLaunchToken(const std::wstring& input, std::time_t now) {
    if (input.find_first_of(L"/-") == std::wstring::npos) return input;
    const std::string narrow = common::toNarrow(input);
    if (narrow.empty()) return {};  // not representable as narrow text

    const std::tm local = platform::localTime(now);
    // Room for the 12 digits and the closing zero.
    char stamp[16];
    const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &local);
    const std::string plain = narrow + "/" + std::string(stamp, stampLength);
    if (plain.size() > kMaxPlainBytes) return {};
    return common::toWide(lowerHex(encipher(plain)));
}

std::wstring makeLaunchToken(const std::wstring& input) {
    return makeLaunchToken(input, std::time(nullptr));
}

}  // namespace config
