#include "launcher/logic/check_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace fs = std::filesystem;

namespace {

const fs::path kKeys = TEST_KEY_DIR;

// Runs a shell command and returns what it wrote to stdout; fails the test on a non-zero exit.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class CheckValueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadCheckKey(hexOf(readAll(kKeys / "check.der")))); }

    fs::path write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The digest as openssl computes it, upper-case as the check value holds it.
    static std::string opensslSha1(const fs::path& file) {
        const std::string out = run("openssl dgst -sha1 -r '" + file.string() + "'");
        return upper(out.substr(0, 40));
    }

    // What a publisher with openssl and the public key would ship for `text`.
    std::string opensslCheckValue(const std::string& text, const char* publicKey = "check_pub.pem",
                                  bool lineBreaks = false) {
        const fs::path plain = write("plain.txt", text);
        return run("openssl pkeyutl -encrypt -pubin -inkey '" + (kKeys / publicKey).string() +
                   "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"
                   " -pkeyopt rsa_mgf1_md:sha1 -in '" +
                   plain.string() + "' | openssl base64" + (lineBreaks ? "" : " -A"));
    }

    Sandbox sandbox_{"check_value"};
    const fs::path dir_ = sandbox_.root();
};

TEST_F(CheckValueTest, KeyMadeByOpensslLoadsAsTheBuildSetting) {
    const std::string hex = hexOf(readAll(kKeys / "check.der"));
    // A 3072-bit key is about 1792 bytes of DER, the size the setting is made for.
    EXPECT_NEAR(static_cast<double>(hex.size()), 3584.0, 8.0);
    EXPECT_TRUE(loadCheckKey(hex));
    EXPECT_TRUE(loadCheckKey(upper(hex)));
    // Line-wrapped the way `xxd -p` prints it.
    std::string wrapped;
    for (std::size_t i = 0; i < hex.size(); i += 60) wrapped += hex.substr(i, 60) + "\n";
    EXPECT_TRUE(loadCheckKey(wrapped));
    EXPECT_TRUE(checkKeyLoaded());
}

TEST_F(CheckValueTest, BrokenKeySettingLeavesNoKey) {
    const std::string good = hexOf(readAll(kKeys / "check.der"));
    const std::string publicDer = hexOf(
        run("openssl pkey -pubin -in '" + (kKeys / "check_pub.pem").string() + "' -outform DER"));
    const struct {
        const char* what;
        std::string hex;
    } cases[] = {
        {"empty", ""},
        {"odd number of digits", good.substr(1)},
        {"a stray character", good.substr(0, 100) + "g" + good.substr(101)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"trailing bytes", good + "00"},
        {"a public key", publicDer},
        {"not DER at all", "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(loadCheckKey(good));
        EXPECT_FALSE(loadCheckKey(c.hex)) << c.what;
        EXPECT_FALSE(checkKeyLoaded()) << c.what;
        std::string text;
        EXPECT_FALSE(decryptCheckValue(std::string(384, 'x'), text)) << c.what;
    }
}

TEST_F(CheckValueTest, OpensslCheckValueVerifies) {
    const fs::path file = write("quarn.exe", std::string(200000, 'q') + "end");
    const std::string digest = opensslSha1(file);
    EXPECT_TRUE(verifyFile(widePath(file), opensslCheckValue(digest)));
    // Base64 wrapped in lines of 64: the decoder skips the line breaks.
    EXPECT_TRUE(verifyFile(widePath(file), opensslCheckValue(digest, "check_pub.pem", true)));

    std::string cipher, text;
    ASSERT_TRUE(decodeBase64(opensslCheckValue(digest), cipher));
    EXPECT_EQ(cipher.size(), 384u);
    ASSERT_TRUE(decryptCheckValue(cipher, text));
    EXPECT_EQ(text, digest);
}

TEST_F(CheckValueTest, EachFailureStopsAtItsOwnStep) {
    const fs::path file = write("archive.zip", "step archive");
    const std::string digest = opensslSha1(file);
    std::string cipher, text, hex;

    // Not Base64: nothing decodable in it.
    for (const char* notBase64 : {"", "!!!!", "\n\t "}) {
        EXPECT_FALSE(decodeBase64(notBase64, cipher)) << notBase64;
        EXPECT_FALSE(verifyFile(widePath(file), notBase64));
    }

    // Base64 but not for this key: another key's cipher text, and one cut short.
    ASSERT_TRUE(decodeBase64(opensslCheckValue(digest, "other_pub.pem"), cipher));
    EXPECT_FALSE(decryptCheckValue(cipher, text));
    ASSERT_TRUE(decodeBase64(opensslCheckValue(digest), cipher));
    EXPECT_FALSE(decryptCheckValue(cipher.substr(1), text));
    EXPECT_FALSE(decryptCheckValue(cipher + "x", text));
    cipher[cipher.size() / 2] ^= 1;  // one bit changed: OAEP decoding fails
    EXPECT_FALSE(decryptCheckValue(cipher, text));
    EXPECT_FALSE(verifyFile(widePath(file), opensslCheckValue(digest, "other_pub.pem")));

    // Decryptable, but the file cannot be hashed.
    const std::string good = opensslCheckValue(digest);
    EXPECT_FALSE(fileSha1Hex((dir_ / "missing").string(), hex));
    EXPECT_FALSE(fileSha1Hex(dir_.string(), hex));  // a directory opens but does not read
    EXPECT_FALSE(verifyFile(widePath(dir_ / "missing"), good));
    EXPECT_FALSE(verifyFile(widePath(dir_ / "no-dir" / "archive.zip"), good));

    // Decrypts to the right digest in lower case: never a match.
    ASSERT_TRUE(decodeBase64(opensslCheckValue(lower(digest)), cipher));
    ASSERT_TRUE(decryptCheckValue(cipher, text));
    EXPECT_EQ(text, lower(digest));
    EXPECT_FALSE(verifyFile(widePath(file), opensslCheckValue(lower(digest))));

    // A file changed after its check value was made.
    write("archive.zip", "step archivE");
    EXPECT_FALSE(verifyFile(widePath(file), good));
}

TEST_F(CheckValueTest, NothingDecryptsWithoutAKey) {
    std::string cipher, text;
    ASSERT_TRUE(decodeBase64(opensslCheckValue("X"), cipher));
    ASSERT_TRUE(decryptCheckValue(cipher, text));
    EXPECT_FALSE(loadCheckKey(""));
    EXPECT_FALSE(decryptCheckValue(cipher, text));
}

TEST_F(CheckValueTest, Sha1MatchesOpensslAcrossReadBoundaries) {
    // Sizes around the read size, read with the default and with awkward read sizes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kSha1ReadSize - 1, kSha1ReadSize,
                             kSha1ReadSize + 1, 3 * kSha1ReadSize + 5}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 + 7);
        const fs::path file = write("data.bin", content);
        const std::string expected = opensslSha1(file);
        for (std::size_t readSize : {kSha1ReadSize, std::size_t{1}, std::size_t{4097}}) {
            std::string hex;
            ASSERT_TRUE(fileSha1Hex(file.string(), hex, readSize)) << size;
            EXPECT_EQ(hex, expected) << "size " << size << " read " << readSize;
        }
    }
    std::string hex;
    ASSERT_TRUE(fileSha1Hex(write("empty", "").string(), hex));
    EXPECT_EQ(hex, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// A directory, FIFO or unreadable file where quarn.exe or an archive belongs has no hash,
// and asking for one never waits for a writer that will not come.
TEST_F(CheckValueTest, AnythingButARegularFileHasNoHash) {
    const std::string good = opensslCheckValue(opensslSha1(write("good", "x")));
    for (const auto& odd : kOddEntries) {
        SCOPED_TRACE(odd.name);
        const fs::path path = dir_ / "quarn.exe";
        if (!placeOddEntry(path, odd.kind)) continue;
        bool hashed = true;
        bool verified = true;
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                std::string hex;
                hashed = fileSha1Hex(path.string(), hex);
                verified = verifyFile(widePath(path), good);
            },
            path));
        EXPECT_FALSE(hashed);
        EXPECT_FALSE(verified);
        removeOddEntry(path);
    }
}

TEST_F(CheckValueTest, VerifiesFromSeveralThreadsAtOnce) {
    const fs::path file = write("shared.bin", std::string(100000, 's'));
    const std::string check = opensslCheckValue(opensslSha1(file));
    std::vector<std::thread> threads;
    std::vector<int> results(4, 0);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = verifyFile(widePath(file), check) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(results, std::vector<int>(4, 1));
}

}  // namespace

}  // namespace logic
