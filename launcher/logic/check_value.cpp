#include "launcher/logic/check_value.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <memory>
#include <mutex>
#include <vector>

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "platform/read_file.h"

namespace logic {

namespace {

using Key = CryptoPP::RSA::PrivateKey;

// Written when the logic object is built (and by tests), read by every decryption. A
// decryption holds its own reference, so a key replaced meanwhile stays valid for it.
std::mutex keyMutex;
std::shared_ptr<const Key> checkKey;

std::shared_ptr<const Key> currentKey() {
    std::lock_guard lock(keyMutex);
    return checkKey;
}

void setKey(std::shared_ptr<const Key> key) {
    std::lock_guard lock(keyMutex);
    checkKey = std::move(key);
}

// Crypto++ builds the OAEP encoding on first use through a lazily made singleton that is
// not safe to race on; decryptions are rare and short, so they simply take turns.
std::mutex decryptMutex;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Crypto++'s hex decoder skips what it does not know; a key setting with a stray
// character is a broken build and must not load as some other key.
bool strictHex(std::string_view text, std::string& digits) {
    digits.clear();
    for (char c : text) {
        if (isBlank(c)) continue;
        if (!isHexDigit(c)) return false;
        digits.push_back(c);
    }
    return !digits.empty() && digits.size() % 2 == 0;
}

}  // namespace

bool loadCheckKey(std::string_view hexDer) {
    setKey(nullptr);
    try {
        std::string digits;
        if (!strictHex(hexDer, digits)) return false;
        CryptoPP::ByteQueue der;
        CryptoPP::StringSource source(digits, true,
                                      new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
        auto key = std::make_shared<Key>();
        key->Load(der);
        if (der.MaxRetrievable() != 0) return false;  // trailing bytes: not one key
        CryptoPP::AutoSeededRandomPool rng;
        if (!key->Validate(rng, 1)) return false;
        setKey(std::move(key));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool checkKeyLoaded() {
    return currentKey() != nullptr;
}

bool verifyFile(const std::wstring& path, const std::string& checkValue) {
    if (!common::fileExists(path)) return false;
    std::string cipher, expected, actual;
    if (!decodeBase64(checkValue, cipher)) return false;
    if (!decryptCheckValue(cipher, expected)) return false;
    if (!fileSha1Hex(common::toNarrow(path), actual)) return false;
    return expected == actual;
}

bool decodeBase64(const std::string& text, std::string& bytes) {
    try {
        bytes.clear();
        CryptoPP::StringSource source(text, true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
        return !bytes.empty();
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
}

bool decryptCheckValue(const std::string& bytes, std::string& text) {
    text.clear();
    const auto key = currentKey();
    if (!key) return false;
    try {
        std::lock_guard lock(decryptMutex);
        CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(*key);
        if (bytes.size() != decryptor.FixedCiphertextLength()) return false;
        // Each decryption has its own generator for the blinding, so no state is shared
        // between threads.
        CryptoPP::AutoSeededRandomPool rng;
        std::vector<CryptoPP::byte> plain(decryptor.FixedMaxPlaintextLength());
        const auto result = decryptor.Decrypt(
            rng, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), plain.data());
        if (!result.isValidCoding) return false;
        text.assign(reinterpret_cast<const char*>(plain.data()), result.messageLength);
        return true;
    } catch (const std::exception&) {
        text.clear();
        return false;
    }
}

bool fileSha1Hex(const std::string& path, std::string& hex) {
    return fileSha1Hex(path, hex, kSha1ReadSize);
}

bool fileSha1Hex(const std::string& path, std::string& hex, std::size_t readSize) {
    hex.clear();
    if (readSize == 0) return false;
    // Regular files only, opened without blocking: a FIFO standing where quarn.exe or an
    // archive belongs would otherwise hold the logic thread for ever.
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(common::toWide(path), outcome);
    if (!file.isOpen()) return false;
    try {
        CryptoPP::SHA1 sha;
        std::vector<CryptoPP::byte> buffer(readSize);
        for (;;) {
            const std::int64_t got = file.read(buffer.data(), buffer.size());
            if (got < 0) return false;
            if (got == 0) break;
            sha.Update(buffer.data(), static_cast<std::size_t>(got));
        }
        CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
        sha.Final(digest);
        CryptoPP::StringSource source(
            digest, sizeof digest, true,
            new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
        return true;
    } catch (const std::exception&) {
        hex.clear();
        return false;
    }
}

}  // namespace logic
