#include "launcher/config/release_statement.h"

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>
#include <gtest/gtest.h>

namespace config {

namespace {

using namespace release;

// A key pair of its own per test binary; signs the way the publisher does.
struct TestKey {
    // The random seed is the private key, and the public key is derived from it through the
    // signer. The cast to a reference throws if the verifier holds another key type, so a mismatch
    // cannot go unnoticed.
    TestKey() {
        CryptoPP::AutoSeededRandomPool rng;
        rng.GenerateBlock(seed, sizeof seed);
        CryptoPP::ed25519::Signer signer(seed);
        CryptoPP::ed25519::Verifier verifier(signer);
        const auto& key = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
        std::copy_n(key.GetPublicKeyBytePtr(), 32, publicKey.begin());
    }
    // Signs whatever text it is given, well-formed or not, which lets a test reach the parser with
    // a malformed body.
    std::string sign(const std::string& body) const {
        CryptoPP::ed25519::Signer signer(seed);
        // SignMessage asks for a generator, though Ed25519 signatures do not depend on random
        // input: the same seed and body give the same signature.
        CryptoPP::AutoSeededRandomPool rng;
        Signature signature{};
        signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size(),
                           signature.data());
        return withSignature(body, signature);
    }
    CryptoPP::byte seed[32];
    PublicKey publicKey{};
};

// Created on first use and shared by the tests, so a text signed in one call verifies with the key
// from another.
const TestKey& key() {
    static const TestKey instance;
    return instance;
}

// The sizes must match the hashed texts, 3 for "abc" and 5 for "12345". The blank in the step's
// name is deliberate: it exercises the fileurl as the rest of its line.
Statement sample() {
    Statement statement;
    statement.serial = 7;
    statement.expires = 2000;
    statement.lists = {{kStepListName, {3, sha256Hex("abc")}}, {kFileListName, {0, sha256Hex("")}}};
    statement.steps = {{2, "steps/step 0002.zip", {5, sha256Hex("12345")}}};
    return statement;
}

TEST(ReleaseStatement, SignedTextReadsBackWhole) {
    std::string problem;
    const auto read = checkStatement(key().sign(renderBody(sample())), key().publicKey, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->serial, 7u);
    EXPECT_EQ(read->expires, 2000);
    ASSERT_TRUE(read->list(kStepListName));
    // A fixed digest rather than another call to sha256Hex, so that a fault in that function
    // cannot hide on both sides of the comparison.
    EXPECT_EQ(read->list(kStepListName)->sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const StatedStep* step = read->step("steps/step 0002.zip");  // blanks in a name survive
    ASSERT_TRUE(step);
    EXPECT_EQ(step->version, 2);
    EXPECT_EQ(step->file.size, 5u);
    EXPECT_FALSE(read->step("steps/step_0003.zip"));
}

TEST(ReleaseStatement, RefusesWhatThePublisherDidNotSign) {
    const std::string good = key().sign(renderBody(sample()));
    const TestKey other;
    // A genuine signature line, put behind a longer body below to show that it covers the exact
    // bytes it was made for.
    const std::string signatureLine = good.substr(good.rfind("signature "));
    const std::string body = renderBody(sample());
    struct Case {
        const char* name;
        std::string text;
        const PublicKey* key;
    };
    // Changes the first occurrence only. `from` must occur in the text, or replace throws and the
    // test fails instead of passing on an unchanged statement.
    auto replaced = [&](std::string from, std::string to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The cases up to "empty" fail before any line is parsed. The later ones are signed with
    // `other` and checked with its key, so their signature holds and the refusal has to come from
    // the parser.
    const Case cases[] = {
        {"another key", good, &other.publicKey},
        {"serial raised", replaced("serial 7", "serial 8"), &key().publicKey},
        {"expiry moved", replaced("expires 2000", "expires 2999"), &key().publicKey},
        {"step size changed", replaced(" 5 ", " 6 "), &key().publicKey},
        {"line added", body + "step 3 1 " + std::string(64, 'a') + " x.zip\n" + signatureLine,
         &key().publicKey},
        {"no signature", body, &key().publicKey},
        {"signature cut", good.substr(0, good.size() - 3) + "\n", &key().publicKey},
        {"nothing after the signature line", good + "step 9\n", &key().publicKey},
        {"empty", "", &key().publicKey},
        // Signed, yet not of this form: a signed text is still read strictly.
        {"unknown line", other.sign(body + "mirror http://x\n"), &other.publicKey},
        {"duplicate step", other.sign(body + body.substr(body.find("step "))), &other.publicKey},
        {"upper-case digest",
         other.sign("quarn release statement 1\nserial 1\nexpires 2\nlist a 1 " +
                    std::string(64, 'A') + "\n"),
         &other.publicKey},
        {"no serial", other.sign("quarn release statement 1\nexpires 2\n"), &other.publicKey},
        {"negative serial", other.sign("quarn release statement 1\nserial -1\nexpires 2\n"),
         &other.publicKey},
        {"other header", other.sign("quarn release statement 2\nserial 1\nexpires 2\n"),
         &other.publicKey},
        {"carriage returns", other.sign("quarn release statement 1\r\nserial 1\r\nexpires 2\r\n"),
         &other.publicKey},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(checkStatement(c.text, *c.key, &problem)) << c.name;
        // A refusal must also give its reason; an empty `problem` would leave the caller with
        // nothing to report.
        EXPECT_FALSE(problem.empty()) << c.name;
    }
}

TEST(ReleaseStatement, UsableOnlyBeforeItsExpiryAndFromTheLastSerialOn) {
    const Statement statement = sample();  // serial 7, expires at 2000
    struct Case {
        std::int64_t now;
        std::optional<std::uint64_t> last;
        bool usable;
    };
    // The first two rows sit on either side of the expiry. The third has a last serial equal to
    // the statement's own, which is still accepted, and the last row shows that a good serial does
    // not make up for an expired time.
    const Case cases[] = {
        {1999, std::nullopt, true},
        {2000, std::nullopt, false},
        {-5, 7, true},
        {1000, 6, true},
        {1000, 8, false},
        {3000, 6, false},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(usableAt(statement, c.now, c.last, &problem), c.usable)
            << c.now << " " << c.last.value_or(0) << " " << problem;
    }
}

// Dates as an operator reads them, on both sides of 1970 and past 2038 (a 32-bit time_t
// would wrap there on i686).
TEST(ReleaseStatement, TimesReadAsUtcDates) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},  {1767225599, "2025-12-31T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"}, {2147483648, "2038-01-19T03:14:08Z"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(utcText(seconds), text) << seconds;
    std::string problem;
    EXPECT_FALSE(usableAt(sample(), 2001, std::nullopt, &problem));
    EXPECT_EQ(problem, "expired at 1970-01-01T00:33:20Z (now 1970-01-01T00:33:21Z)");
}

TEST(ReleaseStatement, ListMustBeTheStatedBytes) {
    const Statement statement = sample();
    EXPECT_TRUE(matchesList(statement, kStepListName, "abc"));
    EXPECT_TRUE(matchesList(statement, kFileListName, ""));
    std::string problem;
    // "abd" is as long as "abc", so only the digest can tell them apart; "abc\n" below already
    // differs in size, 4 against 3.
    EXPECT_FALSE(matchesList(statement, kStepListName, "abd", &problem));
    EXPECT_NE(problem.find("differs"), std::string::npos);
    EXPECT_FALSE(matchesList(statement, kStepListName, "abc\n"));
    EXPECT_FALSE(matchesList(statement, "other.ini", "abc", &problem));
}

TEST(ReleaseStatement, BodyRefusesValuesThatWouldBreakItsLines) {
    Statement statement = sample();
    // Written out as it stands, this name would end the step line early and start a serial line of
    // its own inside the signed text.
    statement.steps[0].fileurl = "a.zip\nserial 99";
    EXPECT_EQ(renderBody(statement), "");
    statement = sample();
    statement.lists[0].name = "two words";
    EXPECT_EQ(renderBody(statement), "");
}

TEST(ReleaseStatement, PublicKeyFromHex) {
    // Upper case is fine for a key, unlike for a digest. The other two fail for one reason each:
    // 63 digits is the wrong length, and "zz" brings the length to 64 but is not hex.
    EXPECT_TRUE(publicKeyFromHex(std::string(64, 'F')));
    EXPECT_FALSE(publicKeyFromHex(std::string(63, 'a')));
    EXPECT_FALSE(publicKeyFromHex(std::string(62, 'a') + "zz"));
}

}  // namespace

}  // namespace config
