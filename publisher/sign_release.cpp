#include "publisher/sign_release.h"

#include <cryptopp/base64.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <tuple>
#include <vector>

#include "launcher/common/read_buffer.h"
#include "launcher/config/file_drops.h"
#include "launcher/config/file_manifest.h"
#include "publisher/output_file.h"
#include "publisher/progress.h"
#include "publisher/release.h"
#include "publisher/served_drops.h"
#include "publisher/utc_time.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

// The fixed DER around the 32 key bytes (RFC 8410).
const std::string kPrivatePrefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20",
                                 16);
// A time before every expiry: checks the statement whatever its expiry.
constexpr std::int64_t kNoExpiry = std::numeric_limits<std::int64_t>::min();
// verify warns this long before a statement expires.
constexpr std::int64_t kExpiryWarningSeconds = std::int64_t{7} * 86400;

const std::string kPublicPrefix("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12);

std::string pem(const std::string& label, const std::string& der) {
    std::string base64;
    // A source that pumps its whole input when made: the temporary is the point.
    CryptoPP::StringSource(der, true,  // NOLINT(bugprone-unused-raii)
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), true, 64));
    return "-----BEGIN " + label + "-----\n" + base64 + "-----END " + label + "-----\n";
}

// The DER inside a PEM block labelled `label`, or the file itself when it is no PEM.
std::optional<std::string> derOf(const std::string& content, const std::string& label) {
    const std::string begin = "-----BEGIN " + label + "-----";
    const auto start = content.find(begin);
    if (start == std::string::npos) {
        if (content.find("-----BEGIN") != std::string::npos) return std::nullopt;
        return content;
    }
    const auto end = content.find("-----END " + label + "-----", start);
    if (end == std::string::npos) return std::nullopt;
    std::string der;
    try {
        CryptoPP::StringSource(content.substr(start + begin.size(), end - start - begin.size()),
                               true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
    return der;
}

[[nodiscard]] bool readFile(const fs::path& path, std::string& content, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read " + path.string(), false;
    content.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return error = "cannot read " + path.string(), false;
    return true;
}

}  // namespace

config::release::PublicKey publicHalf(const SigningKey& key) {
    CryptoPP::ed25519::Signer signer(key.seed.data());
    CryptoPP::ed25519::Verifier verifier(signer);
    const auto& half = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
    config::release::PublicKey bytes{};
    std::copy_n(half.GetPublicKeyBytePtr(), bytes.size(), bytes.begin());
    return bytes;
}

namespace {

std::string asString(const unsigned char* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Two digests as a message shows them: "A…, B…" cut where they are told apart at a
// glance, at 16 digits or four past the first that differs.
std::string twoDigests(const std::string& first, const char* between, const std::string& second) {
    std::size_t differ = 0;
    while (differ < first.size() && differ < second.size() && first[differ] == second[differ])
        ++differ;
    const std::size_t shown = std::max<std::size_t>(16, differ + 4);
    const auto cut = [&](const std::string& hex) {
        return hex.size() > shown ? hex.substr(0, shown) + "\u2026" : hex;
    };
    return cut(first) + between + cut(second);
}

// Which of size and SHA-256 differ from the statement, with both values; empty when
// neither does.
std::string differenceFromStatement(const config::release::StatedFile& actual,
                                    const config::release::StatedFile& stated) {
    if (actual.size != stated.size)
        return "its size differs from the statement's (served " + std::to_string(actual.size) +
               " bytes, stated " + std::to_string(stated.size) + ")";
    if (actual.sha256 != stated.sha256)
        return "its SHA-256 differs from the statement's (served " +
               twoDigests(actual.sha256, ", stated ", stated.sha256) + ")";
    return "";
}

[[nodiscard]] bool fileAsStated(const fs::path& path, const config::release::StatedFile& stated,
                                std::string& error) {
    config::release::StatedFile actual;
    if (!statedFile(path, actual, error)) return false;
    const std::string difference = differenceFromStatement(actual, stated);
    if (difference.empty()) return true;
    error = path.string() + ": " + difference;
    return false;
}

}  // namespace

bool generateSigningPair(SigningPair& pair, std::string& error) {
    try {
        SigningKey key;
        CryptoPP::AutoSeededRandomPool rng;
        rng.GenerateBlock(key.seed.data(), key.seed.size());
        const config::release::PublicKey half = publicHalf(key);
        pair = {pem("PRIVATE KEY", kPrivatePrefix + asString(key.seed.data(), key.seed.size())),
                pem("PUBLIC KEY", kPublicPrefix + asString(half.data(), half.size()))};
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot make a release key pair: ") + e.what();
        return false;
    }
}

bool loadSigningKey(const fs::path& path, SigningKey& key, std::string& error) {
    std::string content;
    if (!readFile(path, content, error)) return false;
    const auto der = derOf(content, "PRIVATE KEY");
    if (!der || der->size() != kPrivatePrefix.size() + 32 || der->compare(0, 16, kPrivatePrefix))
        return error = path.string() + ": not an Ed25519 private key (PKCS #8)", false;
    std::copy_n(der->data() + kPrivatePrefix.size(), 32, key.seed.begin());
    return true;
}

bool loadReleasePublicKey(const fs::path& path, config::release::PublicKey& key,
                          std::string& error) {
    std::string content;
    if (!readFile(path, content, error)) return false;
    const auto der = derOf(content, "PUBLIC KEY");
    if (der && der->size() == kPublicPrefix.size() + 32 && !der->compare(0, 12, kPublicPrefix)) {
        std::copy_n(der->data() + kPublicPrefix.size(), 32, key.begin());
        return true;
    }
    SigningKey privateKey;
    if (!loadSigningKey(path, privateKey, error))
        return error = path.string() + ": not an Ed25519 public or private key", false;
    key = publicHalf(privateKey);
    return true;
}

fs::path statementPath(const fs::path& www) {
    return www / "Update/Files/pure" / config::release::kStatementFile;
}

bool statedFile(const fs::path& path, config::release::StatedFile& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read " + path.string(), false;
    CryptoPP::SHA256 hash;
    const common::ReadBuffer buffer(std::size_t{1} << 20);
    file.size = 0;
    while (in) {
        in.read(buffer.chars(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.Update(buffer.data(), got);
        file.size += got;
    }
    if (in.bad()) return error = "cannot read " + path.string(), false;
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    hash.Final(digest);
    file.sha256.clear();
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(file.sha256), false);
    encoder.Put(digest, sizeof digest);
    encoder.MessageEnd();
    return true;
}

bool signedStatement(const fs::path& www, const ServedLists& lists, const std::vector<Step>& steps,
                     const SigningOptions& options, std::string& text, std::string& error) {
    config::release::Statement statement;
    statement.serial = options.serial;
    statement.expires = options.expires;
    const std::pair<const char*, const std::string*> named[] = {
        {config::release::kStepListName, &lists.stepList},
        {config::release::kFileListName, &lists.fileList},
        {config::manifest::kManifestName, &lists.fileManifest},
        {config::drops::kDropsName, &lists.fileDrops}};
    for (const auto& [name, bytes] : named)
        if (!bytes->empty())
            statement.lists.push_back({name, {bytes->size(), config::release::sha256Hex(*bytes)}});
    for (const Step& step : steps) {
        config::release::StatedStep stated{step.version, step.fileurl, {}};
        if (!statedFile(www / "pds" / step.fileurl, stated.file, error)) return false;
        statement.steps.push_back(std::move(stated));
    }
    return signStatement(statement, options.key, text, error);
}

std::string releaseKeyFingerprint(const config::release::PublicKey& key) {
    return config::release::sha256Hex(kPublicPrefix + asString(key.data(), key.size()));
}

std::optional<std::uint64_t> servedSerial(const fs::path& www, const SigningKey& key) {
    std::string text, ignored;
    if (!readFile(statementPath(www), text, ignored)) return std::nullopt;
    const auto statement = config::release::checkStatement(text, publicHalf(key));
    if (!statement) return std::nullopt;
    return statement->serial;
}

bool signStatement(const config::release::Statement& statement, const SigningKey& key,
                   std::string& text, std::string& error) {
    const std::string body = config::release::renderBody(statement);
    if (body.empty()) return error = "a step's values cannot be written in a statement", false;
    config::release::Signature signature{};
    try {
        CryptoPP::ed25519::Signer signer(key.seed.data());
        CryptoPP::AutoSeededRandomPool rng;  // not drawn on: Ed25519 signs deterministically
        signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size(),
                           signature.data());
    } catch (const std::exception& e) {
        return error = std::string("cannot sign the release statement: ") + e.what(), false;
    }
    text = config::release::withSignature(body, signature);
    return true;
}

bool signReleaseTree(const fs::path& www, const std::vector<Step>& steps,
                     const SigningOptions& options, std::string& error) {
    const fs::path folder = www / "Update/Files/pure";
    ServedLists lists;
    std::string text;
    if (!readFile(folder / config::release::kStepListName, lists.stepList, error) ||
        !readFile(folder / config::release::kFileListName, lists.fileList, error))
        return false;
    for (const auto& [name, bytes] :
         {std::pair{config::manifest::kManifestName, &lists.fileManifest},
          std::pair{config::drops::kDropsName, &lists.fileDrops}})
        if (fs::exists(folder / name) && !readFile(folder / name, *bytes, error)) return false;
    if (!signedStatement(www, lists, steps, options, text, error)) return false;
    return writeFileAtomically(statementPath(www), text, error);
}

bool checkReleaseTree(const fs::path& www, const config::release::PublicKey& key, std::int64_t now,
                      config::release::Statement& statement, std::string& error) {
    std::string text, problem;
    if (!readFile(statementPath(www), text, error)) return false;
    auto checked = config::release::checkStatement(text, key, &problem);
    if (!checked || !config::release::usableAt(*checked, now, std::nullopt, &problem)) {
        error = statementPath(www).string() + ": " + problem;
        return false;
    }
    for (const auto& list : checked->lists)
        if (!fileAsStated(www / "Update/Files/pure" / list.name, list.file, error)) return false;
    for (const auto& step : checked->steps)
        if (!fileAsStated(www / "pds" / step.fileurl, step.file, error)) return false;
    statement = std::move(*checked);
    return true;
}

TreeCheck statementCheck(const config::release::PublicKey& key, std::int64_t now) {
    return {
        "release statement", [key, now](ServedTree& tree, const FaultSink& fault) {
            const fs::path www = tree.root / "www";
            const std::string where =
                "www/Update/Files/pure/" + std::string(config::release::kStatementFile);
            std::string text, error, problem;
            if (!readFile(statementPath(www), text, error))
                return fault("statement-missing", where, where + " is missing");
            const auto checked = config::release::checkStatement(text, key, &problem);
            if (!checked) {
                fault("statement-refused", where, where + ": " + problem);
                return tree.fold(where, "the lists and step archives against it");
            }
            const auto& statement = *checked;
            // Its expiry is judged here, in words an operator can act on.
            if (now >= statement.expires) {
                fault("statement-expired", where,
                      "the statement expired at " + utcText(statement.expires) + " (now " +
                          utcText(now) +
                          "): launchers refuse every update and file check; renew it with "
                          "quarn-publish resign");
            } else if (statement.expires - now >= kExpiryWarningSeconds) {
                note("release statement: serial " + std::to_string(statement.serial) +
                     ", expires " + utcText(statement.expires));
            } else {
                const std::string warning =
                    "the release statement expires at " + utcText(statement.expires) + ", in " +
                    spanText(now, statement.expires) + ": renew it with quarn-publish resign";
                warn(warning);
                tree.warnings.push_back(warning);
            }
            // Each file the statement states, as served: the signed statement is the
            // witness the other checks defer to, so a file that differs is named here,
            // once, and what follows from it is folded into this fault.
            const auto compare = [&](const std::string& path,
                                     const config::release::StatedFile& stated, const char* kind) {
                config::release::StatedFile actual;
                std::string ignored;
                if (!fs::is_regular_file(tree.root / path))
                    return fault("file-missing", path,
                                 path + " is missing; the statement states it");
                if (!statedFile(tree.root / path, actual, ignored))
                    return fault("file-unreadable", path, path + " cannot be read");
                const std::string difference = differenceFromStatement(actual, stated);
                if (!difference.empty()) fault(kind, path, path + ": " + difference);
            };
            for (const auto& list : statement.lists)
                compare("www/Update/Files/pure/" + list.name, list.file, "list-differs");
            for (const auto& step : statement.steps)
                compare(ServedTree::pdsPath(step.fileurl), step.file, "archive-differs");
            for (const Step& step : tree.steps) {
                const bool stated =
                    std::any_of(statement.steps.begin(), statement.steps.end(), [&](const auto& s) {
                        return s.version == step.version && s.fileurl == step.fileurl;
                    });
                if (stated) continue;
                // A step list that differs from the statement explains a step it lacks.
                if (tree.faulted(kStepListPath)) {
                    tree.fold(kStepListPath,
                              "step " + std::to_string(step.version) + " against it");
                    continue;
                }
                fault("step-not-stated", kStepListPath,
                      "step " + std::to_string(step.version) + " (" + step.fileurl +
                          ") is not in the statement");
            }
            // Its bytes were compared above when it is stated; unstated, a launcher
            // could not trust it.
            for (const auto& [path, name, kind] :
                 {std::tuple{kFileManifestPath, config::manifest::kManifestName,
                             "manifest-not-stated"},
                  std::tuple{kFileDropsPath, config::drops::kDropsName, "drops-not-stated"}}) {
                std::error_code ec;
                if (fs::exists(tree.root / path, ec) && !statement.list(name))
                    fault(kind, path, std::string("the statement does not state ") + name);
            }
        }};
}

}  // namespace publisher
