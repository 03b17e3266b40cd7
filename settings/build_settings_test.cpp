// The generated settings header against the key files the build used.
#include "settings/build_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/sandbox.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Turns each pair of digits into one byte, so "0AFF" gives 0x0A and 0xFF. std::stoi throws on a
// pair that does not start with a hex digit, so the test checks length and alphabet first.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Has openssl derive the public half from the embedded key and compares the two PEM files byte for
// byte.
TEST(BuildSettings, CheckKeyTextIsThePrivateHalfOfThePublishedKey) {
    const std::string hex = settings::kCheckKeyHex;
    ASSERT_EQ(hex.size() % 2, 0u);
    ASSERT_EQ(hex.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);

    const Sandbox dir("settings-test");
    const std::string der = (dir / "key.der").string();
    const std::string pub = (dir / "key.pem").string();
    // The temporary stream closes at the end of this statement, so the key is on disk before
    // openssl reads it.
    std::ofstream(der, std::ios::binary) << fromHex(hex);
    const std::string command = std::string(OPENSSL_PROGRAM) + " pkey -inform DER -in " + der +
                                " -pubout -out " + pub + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the embedded key is no PKCS #8 DER key";
    EXPECT_EQ(readAll(pub), readAll(CHECK_PUBLIC_KEY_FILE));
}

TEST(BuildSettings, SecretsAndFixedSizeValuesHaveTheirLengths) {
    // Length 27 and array size 28 together show that the terminator is the only zero byte.
    EXPECT_EQ(std::strlen(settings::kLaunchTokenKey), 27u);
    EXPECT_EQ(sizeof settings::kLaunchTokenKey, 28u);
    EXPECT_EQ(sizeof settings::kFileListMask, 4u);
    EXPECT_EQ(settings::kInfoHostSuffix[0], L'.');
    for (const char* router : settings::kDhtRouters) EXPECT_GT(std::strlen(router), 0u);
}

}  // namespace
