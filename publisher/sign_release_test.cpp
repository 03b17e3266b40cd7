#include "publisher/sign_release.h"

#include "publisher/release.h"
#include "publisher/test_support.h"

namespace publisher {
namespace {

using namespace publisher::testing;

constexpr std::int64_t kNow = 1'800'000'000;

class SignReleaseTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::string error;
        SigningPair pair;
        ASSERT_TRUE(generateSigningPair(pair, error)) << error;
        writeFile(dir_ / "sign.pem", pair.privatePem);
        writeFile(dir_ / "sign_pub.pem", pair.publicPem);
        ASSERT_TRUE(loadSigningKey(dir_ / "sign.pem", options_.key, error)) << error;
        ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign_pub.pem", public_, error)) << error;
        options_.serial = 42;
        options_.expires = kNow + 86400;
        www_ = dir_ / "www";
        writeFile(www_ / "Update/Files/pure/urlinfo_new.ini", "[updateinfo]\nupdateindex=1\n");
        writeFile(www_ / "Update/Files/pure/FileInfo.dat", std::string("\x03\x00", 2));
        writeFile(www_ / "pds/steps/step_0001.zip", "archive one");
        writeFile(www_ / "Update/Files/pure/FileManifest.gz", manifestOf("one"));
        steps_ = {{1, "torrents/step_0001.torrent", "steps/step_0001.zip", "check", ""}};
    }

    static std::string manifestOf(const std::string& bytes) {
        return config::manifest::pack(config::manifest::renderText(
            1, {{"a.dat", {bytes.size(), config::release::sha256Hex(bytes)}, 0644}}));
    }

    fs::path www_;
    SigningOptions options_;
    config::release::PublicKey public_{};
    std::vector<Step> steps_;
};

TEST_F(SignReleaseTest, SignedTreeChecksAndOpensslAgrees) {
    std::string error;
    ASSERT_TRUE(signReleaseTree(www_, steps_, options_, error)) << error;
    config::release::Statement statement;
    ASSERT_TRUE(checkReleaseTree(www_, public_, kNow, statement, error)) << error;
    EXPECT_EQ(statement.serial, 42u);
    ASSERT_TRUE(statement.step("steps/step_0001.zip"));
    EXPECT_EQ(statement.step("steps/step_0001.zip")->file.size, 11u);

    // An outside Ed25519 implementation verifies the same bytes with the same key.
    const std::string text = readFile(statementPath(www_));
    const auto cut = text.rfind("signature ");
    writeFile(dir_ / "body", text.substr(0, cut));
    std::string signature;
    for (std::size_t i = cut + 10; i + 1 < text.size(); i += 2)
        signature += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    writeFile(dir_ / "signature", signature);
    int status = -1;
    const std::string out = shell(
        "openssl pkeyutl -verify -pubin -inkey " + quoted(dir_ / "sign_pub.pem") + " -rawin -in " +
            quoted(dir_ / "body") + " -sigfile " + quoted(dir_ / "signature") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(SignReleaseTest, CheckFindsEveryChangeAfterSigning) {
    std::string error;
    config::release::Statement statement;
    ASSERT_TRUE(signReleaseTree(www_, steps_, options_, error)) << error;
    struct Case {
        const char* name;
        fs::path file;
        std::string content;
    };
    const Case cases[] = {
        {"archive of the same size", www_ / "pds/steps/step_0001.zip", "archive two"},
        {"step list", www_ / "Update/Files/pure/urlinfo_new.ini", "[updateinfo]\nupdateindex=2\n"},
        {"file list", www_ / "Update/Files/pure/FileInfo.dat", ""},
        {"file manifest", www_ / "Update/Files/pure/FileManifest.gz", manifestOf("two")},
    };
    for (const Case& c : cases) {
        const std::string before = readFile(c.file);
        writeFile(c.file, c.content);
        EXPECT_FALSE(checkReleaseTree(www_, public_, kNow, statement, error)) << c.name;
        EXPECT_NE(error.find("differs"), std::string::npos) << c.name << ": " << error;
        writeFile(c.file, before);
    }
    EXPECT_TRUE(checkReleaseTree(www_, public_, kNow, statement, error)) << error;
    EXPECT_FALSE(checkReleaseTree(www_, public_, options_.expires, statement, error));  // expired
    config::release::PublicKey other = public_;
    other[0] ^= 1;
    EXPECT_FALSE(checkReleaseTree(www_, other, kNow, statement, error));
    fs::remove(www_ / "pds/steps/step_0001.zip");
    EXPECT_FALSE(checkReleaseTree(www_, public_, kNow, statement, error));
}

// verify: a manifest served beside a statement that does not state it (signed before
// there was one) is a fault, since a launcher could not trust it.
TEST_F(SignReleaseTest, VerifyNamesAManifestTheStatementLeavesOut) {
    const fs::path manifest = www_ / "Update/Files/pure/FileManifest.gz";
    const auto faults = [&] {
        ServedTree tree;
        tree.root = dir_;
        tree.steps = steps_;
        std::vector<std::string> found;
        (void)runChecks(tree, {statementCheck(public_, kNow)});
        for (const auto& fault : tree.faults) found.push_back(fault.message);
        return found;
    };
    std::string error;
    ASSERT_TRUE(signReleaseTree(www_, steps_, options_, error)) << error;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    fs::remove(manifest);
    ASSERT_TRUE(signReleaseTree(www_, steps_, options_, error)) << error;
    EXPECT_EQ(faults(), std::vector<std::string>{});  // none served, none stated
    writeFile(manifest, manifestOf("one"));
    EXPECT_EQ(faults(), std::vector<std::string>{"the statement does not state FileManifest.gz"});
}

TEST_F(SignReleaseTest, KeysOfOpensslLoadAndOthersAreRefused) {
    shell("openssl genpkey -algorithm ED25519 -out " + quoted(dir_ / "o.pem") +
          " && openssl pkey -in " + quoted(dir_ / "o.pem") + " -pubout -out " +
          quoted(dir_ / "o_pub.pem") + " && openssl pkey -in " + quoted(dir_ / "o.pem") +
          " -outform DER -out " + quoted(dir_ / "o.der") +
          " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
          quoted(dir_ / "rsa.pem") + " 2>/dev/null");
    std::string error;
    SigningKey key, fromDer;
    config::release::PublicKey half{}, stated{};
    ASSERT_TRUE(loadSigningKey(dir_ / "o.pem", key, error)) << error;
    ASSERT_TRUE(loadSigningKey(dir_ / "o.der", fromDer, error)) << error;
    EXPECT_EQ(key.seed, fromDer.seed);
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "o_pub.pem", stated, error)) << error;
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "o.pem", half, error)) << error;
    EXPECT_EQ(half, stated);  // our derivation of the public half is openssl's
    EXPECT_FALSE(loadSigningKey(dir_ / "rsa.pem", key, error));
    EXPECT_FALSE(loadSigningKey(dir_ / "o_pub.pem", key, error));
    EXPECT_FALSE(loadReleasePublicKey(dir_ / "rsa.pem", half, error));
    EXPECT_FALSE(loadSigningKey(dir_ / "missing.pem", key, error));
}

}  // namespace
}  // namespace publisher
