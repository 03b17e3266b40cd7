// Check keys on the publisher's side: making a pair and reading the public half.
#pragma once

#include <filesystem>
#include <string>

namespace publisher {

// An RSA public key as X.509 SubjectPublicKeyInfo DER.
struct PublicKey {
    std::string der;
};

struct KeyPair {
    std::string privateDer;  // PKCS #8 DER: the file the launcher's key setting names
    std::string publicPem;   // "-----BEGIN PUBLIC KEY-----" ...
};

// A new key pair of `bits` bits. False with a reason.
[[nodiscard]] bool generateKeyPair(unsigned bits, KeyPair& pair, std::string& error);

// Reads a public key from `path`: a PEM public key, a PEM PKCS #8 private key, a DER
// public or private key, or the hex text of the launcher setting (the public half is
// taken from a private key). False with a reason when none of these fits.
[[nodiscard]] bool loadPublicKey(const std::filesystem::path& path, PublicKey& key,
                                 std::string& error);

// Reads a private key from `path` as PKCS #8 DER: a DER file, a PEM "PRIVATE KEY", or
// hex text of the DER. False with a reason.
[[nodiscard]] bool loadPrivateKeyDer(const std::filesystem::path& path, std::string& der,
                                     std::string& error);

// SHA-256 (lower-case hex) of the key's DER, as `openssl pkey -pubin -outform DER |
// sha256sum` prints it: how a tree records the check key it was published with.
std::string checkKeyFingerprint(const PublicKey& key);

// Upper-case hex of bytes.
std::string hexOf(const std::string& bytes);

// The check value of a text (normally the 40 upper-case hex digits of a file's SHA-1):
// RSA-OAEP with SHA-1, Base64 on one line. False with a reason.
[[nodiscard]] bool encryptCheckValue(const PublicKey& key, const std::string& text,
                                     std::string& checkValue, std::string& error);

// The check value of the file at `path`.
[[nodiscard]] bool fileCheckValue(const PublicKey& key, const std::filesystem::path& path,
                                  std::string& checkValue, std::string& error);

}  // namespace publisher
