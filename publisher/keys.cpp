#include "publisher/keys.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include <fstream>
#include <iterator>

#include "launcher/config/release_statement.h"
#include "launcher/logic/check_value.h"

namespace publisher {

namespace {

std::string base64(const std::string& bytes, bool lines) {
    std::string text;
    CryptoPP::StringSource source(
        bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), lines, 64));
    return text;
}

std::string saveDer(const CryptoPP::ASN1Object& key) {
    std::string der;
    CryptoPP::StringSink sink(der);
    key.DEREncode(sink);
    return der;
}

// Loads `der` into `key`, accepting only one whole structure.
template <typename Key>
[[nodiscard]] bool loadDer(const std::string& der, Key& key) {
    try {
        CryptoPP::ByteQueue queue;
        queue.Put(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size());
        queue.MessageEnd();
        key.Load(queue);
        return queue.MaxRetrievable() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

[[nodiscard]] bool publicFromDer(const std::string& der, PublicKey& out) {
    CryptoPP::RSA::PublicKey pub;
    if (loadDer(der, pub)) {
        out.der = saveDer(pub);
        return true;
    }
    CryptoPP::RSA::PrivateKey priv;
    if (loadDer(der, priv)) {
        out.der = saveDer(CryptoPP::RSA::PublicKey(priv));
        return true;
    }
    return false;
}

// The Base64 body of the first PEM block, and its label ("PUBLIC KEY").
[[nodiscard]] bool pemBody(const std::string& text, std::string& label, std::string& der) {
    const auto begin = text.find("-----BEGIN ");
    if (begin == std::string::npos) return false;
    const auto labelEnd = text.find("-----", begin + 11);
    if (labelEnd == std::string::npos) return false;
    label = text.substr(begin + 11, labelEnd - begin - 11);
    const auto end = text.find("-----END " + label + "-----", labelEnd);
    if (end == std::string::npos) return false;
    const std::string body = text.substr(labelEnd + 5, end - labelEnd - 5);
    der.clear();
    CryptoPP::StringSource source(body, true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    return true;
}

bool allHex(const std::string& text) {
    bool any = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        any = true;
    }
    return any;
}

}  // namespace

bool generateKeyPair(unsigned bits, KeyPair& pair, std::string& error) {
    if (bits < 2048 || bits > 16384) {
        error = "key size must be between 2048 and 16384 bits";
        return false;
    }
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSA::PrivateKey priv;
        priv.GenerateRandomWithKeySize(rng, bits);
        std::string der;
        CryptoPP::StringSink sink(der);
        priv.Save(sink);  // PKCS #8 PrivateKeyInfo
        pair.privateDer = der;
        pair.publicPem = "-----BEGIN PUBLIC KEY-----\n" +
                         base64(saveDer(CryptoPP::RSA::PublicKey(priv)), true) +
                         "-----END PUBLIC KEY-----\n";
        return true;
    } catch (const std::exception& e) {
        error = std::string("key generation failed: ") + e.what();
        return false;
    }
}

bool loadPublicKey(const std::filesystem::path& path, PublicKey& key, std::string& error) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in) {
        error = "cannot read key file " + path.string();
        return false;
    }
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    std::string label, der;
    bool ok = false;
    try {
        if (pemBody(content, label, der)) {
            if (label == "PUBLIC KEY" || label == "PRIVATE KEY") ok = publicFromDer(der, key);
        } else if (allHex(content)) {
            CryptoPP::StringSource source(content, true,
                                          new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
            ok = publicFromDer(der, key);
        } else {
            ok = publicFromDer(content, key);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        error = path.string() +
                " holds no RSA key (expected a PEM or DER public key, a PKCS #8 private key, or "
                "the hex text of the key setting)";
    return ok;
}

bool loadPrivateKeyDer(const std::filesystem::path& path, std::string& der, std::string& error) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in)
        return error = "cannot read key file " + path.string(), false;
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    std::string label;
    der.clear();
    try {
        if (pemBody(content, label, der)) {
            if (label != "PRIVATE KEY") der.clear();
        } else if (allHex(content)) {
            CryptoPP::StringSource source(content, true,
                                          new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
        } else {
            der = content;
        }
    } catch (const std::exception&) {
        der.clear();
    }
    CryptoPP::RSA::PrivateKey priv;
    if (der.empty() || !loadDer(der, priv))
        return error = path.string() +
                       " holds no RSA private key (expected PKCS #8 as DER, PEM or hex)",
               false;
    return true;
}

std::string checkKeyFingerprint(const PublicKey& key) {
    return config::release::sha256Hex(key.der);
}

std::string hexOf(const std::string& bytes) {
    std::string hex;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
    return hex;
}

bool encryptCheckValue(const PublicKey& key, const std::string& text, std::string& checkValue,
                       std::string& error) {
    try {
        CryptoPP::RSA::PublicKey pub;
        if (!loadDer(key.der, pub)) {
            error = "not an RSA public key";
            return false;
        }
        CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(pub);
        if (text.size() > encryptor.FixedMaxPlaintextLength()) {
            error = "key too small for a check value";
            return false;
        }
        CryptoPP::AutoSeededRandomPool rng;
        std::string cipher(encryptor.FixedCiphertextLength(), '\0');
        encryptor.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(),
                          reinterpret_cast<CryptoPP::byte*>(cipher.data()));
        checkValue = base64(cipher, false);
        return true;
    } catch (const std::exception& e) {
        error = std::string("encryption failed: ") + e.what();
        return false;
    }
}

bool fileCheckValue(const PublicKey& key, const std::filesystem::path& path,
                    std::string& checkValue, std::string& error) {
    std::string digest;
    if (!logic::fileSha1Hex(path.string(), digest)) {
        error = "cannot read " + path.string();
        return false;
    }
    return encryptCheckValue(key, digest, checkValue, error);
}

}  // namespace publisher
