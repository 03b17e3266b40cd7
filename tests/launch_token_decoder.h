// The receiving side of the launch token, as the game client decodes it: plain RC4
// with the build's key, where a byte equal to its keystream byte was left as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::uint8_t> rc4Keystream(const std::string& key, std::size_t length) {
    std::array<std::uint8_t, 256> s{};
    for (int n = 0; n < 256; ++n) s[n] = static_cast<std::uint8_t>(n);
    for (int n = 0, j = 0; n < 256; ++n) {
        j = (j + s[n] + static_cast<std::uint8_t>(key[n % key.size()])) % 256;
        std::swap(s[n], s[j]);
    }
    std::vector<std::uint8_t> out;
    for (int i = 0, j = 0; out.size() < length;) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out.push_back(s[(s[i] + s[j]) % 256]);
    }
    return out;
}

template <typename Text>
std::vector<std::uint8_t> bytesFromHex(const Text& hex) {
    std::vector<std::uint8_t> bytes;
    auto digit = [](auto c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return bytes;
}

template <typename Text>
std::string decodeLaunchToken(const Text& hex, const std::string& key) {
    const auto cipher = bytesFromHex(hex);
    const auto k = rc4Keystream(key, cipher.size());
    std::string plain;
    for (std::size_t n = 0; n < cipher.size(); ++n) {
        plain += static_cast<char>(cipher[n] == k[n] ? cipher[n] : cipher[n] ^ k[n]);
    }
    return plain;
}

}  // namespace test_support
