/*
 * Tests the check-key functions against two other readers: the openssl command line, run through
 * the shell, and the launcher's own check code. The public half turns a file into a check value,
 * and the private half must then recover or confirm its SHA-1. Fixed keys come from kKeys, while
 * files made along the way go to the scratch folder dir_. verifyFile is given no key, so
 * loadCheckKey has to run before it.
 */
#include "publisher/keys.h"

#include "launcher/logic/check_value.h"
#include "publisher/test_support.h"
#include "tests/support/wide_path.h"

namespace publisher {
namespace {

using namespace publisher::testing;

class KeysTest : public ScratchTest {
protected:
    // The launcher's key setting for the openssl-made test key.
    static std::string settingHex() {
        // -v keeps od from folding repeated rows into a "*", which would spoil the hex. tr then
        // joins the output, so bytes 30 82 become "3082".
        return shell("od -An -v -tx1 " + quoted(kKeys / "check.der") + " | tr -d ' \\n'");
    }
};

TEST_F(KeysTest, CheckValueDecryptsWithOpenssl) {
    PublicKey key;
    std::string error, check;
    ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", key, error)) << error;
    writeFile(dir_ / "quarn.exe", "the launcher's executable");
    ASSERT_TRUE(fileCheckValue(key, dir_ / "quarn.exe", check, error)) << error;
    EXPECT_EQ(check.find_first_of("\r\n"), std::string::npos);  // one line, fit for INI and XML
    writeFile(dir_ / "check.b64", check);
    // -A makes openssl read the Base64 as one unbroken line. OAEP and MGF1 each take a hash, and
    // both must match the ones used to encrypt.
    const std::string plain = shell(
        "openssl base64 -d -A -in " + quoted(dir_ / "check.b64") +
        " | openssl pkeyutl -decrypt -inkey " + quoted(kKeys / "check.pem") +
        " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1");
    const std::string digest = shell("openssl dgst -sha1 -r " + quoted(dir_ / "quarn.exe"));
    // With -r the digest comes first, and SHA-1's 20 bytes make 40 hex digits. openssl prints them
    // in lower case, while the encrypted text is upper case.
    std::string upper = digest.substr(0, 40);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(plain, upper);

    ASSERT_TRUE(logic::loadCheckKey(settingHex()));
    EXPECT_TRUE(logic::verifyFile(widePath(dir_ / "quarn.exe"), check));
}

TEST_F(KeysTest, PublicKeyFromEveryFormWeAccept) {
    shell("openssl pkey -pubin -in " + quoted(kKeys / "check_pub.pem") + " -outform DER -out " +
          quoted(dir_ / "pub.der"));
    writeFile(dir_ / "setting.hex", settingHex() + "\n");
    PublicKey reference, key;
    std::string error;
    ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", reference, error)) << error;
    for (const fs::path& path :
         {dir_ / "pub.der", kKeys / "check.pem", kKeys / "check.der", dir_ / "setting.hex"}) {
        // Cleared so that a key left from the previous form cannot satisfy the comparison.
        key = {};
        ASSERT_TRUE(loadPublicKey(path, key, error)) << path << ": " << error;
        EXPECT_EQ(key.der, reference.der) << path;
    }
    writeFile(dir_ / "junk", "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n");
    for (const fs::path& path : {dir_ / "junk", dir_ / "missing"}) {
        EXPECT_FALSE(loadPublicKey(path, key, error)) << path;
        // The message has to name the file, whether it is unreadable or holds the wrong thing.
        EXPECT_NE(error.find(path.string()), std::string::npos);
    }
}

TEST_F(KeysTest, GeneratedPairServesLauncherAndOpenssl) {
    std::string error;
    const KeyPair pair = generateKeyPair(2048, error);
    ASSERT_FALSE(pair.privateDer.empty()) << error;
    EXPECT_TRUE(logic::loadCheckKey(hexOf(pair.privateDer)));
    writeFile(dir_ / "private.der", pair.privateDer);
    writeFile(dir_ / "public.pem", pair.publicPem);
    // The private half reads back from each form the tools accept.
    std::string der;
    writeFile(dir_ / "private.hex", hexOf(pair.privateDer) + "\n");
    for (const char* name : {"private.der", "private.hex"}) {
        ASSERT_TRUE(loadPrivateKeyDer(dir_ / name, der, error)) << name << ": " << error;
        EXPECT_EQ(der, pair.privateDer) << name;
    }
    EXPECT_FALSE(loadPrivateKeyDer(dir_ / "public.pem", der, error));
    // openssl reads both halves, and they belong together.
    const std::string fromPrivate =
        shell("openssl pkey -inform DER -in " + quoted(dir_ / "private.der") + " -pubout");
    // openssl writes the PEM on both sides, so a difference in text means a difference in keys.
    EXPECT_EQ(fromPrivate, shell("openssl pkey -pubin -in " + quoted(dir_ / "public.pem")));

    PublicKey key;
    std::string check;
    ASSERT_TRUE(loadPublicKey(dir_ / "public.pem", key, error)) << error;
    writeFile(dir_ / "archive.zip", "zip bytes");
    ASSERT_TRUE(fileCheckValue(key, dir_ / "archive.zip", check, error)) << error;
    // The launcher code still has the private half loaded above, so this needs the two generated
    // halves to match.
    EXPECT_TRUE(logic::verifyFile(widePath(dir_ / "archive.zip"), check));

    EXPECT_TRUE(generateKeyPair(1024, error).privateDer.empty());
}

}  // namespace
}  // namespace publisher
