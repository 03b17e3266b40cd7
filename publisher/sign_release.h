// Release statements on the publisher's side: the Ed25519 release key pair, signing the
// statement of a server tree, and checking a tree against its statement.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/release_statement.h"
#include "publisher/text_formats.h"
#include "publisher/tree_check.h"

namespace publisher {

// The private half of the release key: the 32-byte Ed25519 seed.
struct SigningKey {
    std::array<unsigned char, 32> seed{};
};

struct SigningPair {
    std::string privatePem;  // PKCS #8 "-----BEGIN PRIVATE KEY-----", as openssl writes it
    std::string publicPem;   // SubjectPublicKeyInfo: the launcher's release-key setting
};

// A new release key pair. False with a reason.
[[nodiscard]] bool generateSigningPair(SigningPair& pair, std::string& error);

// Reads the private half (PKCS #8, PEM or DER, as `keygen` or `openssl genpkey
// -algorithm ED25519` write it). False with a reason for anything else.
[[nodiscard]] bool loadSigningKey(const std::filesystem::path& path, SigningKey& key,
                                  std::string& error);

// Reads a public release key (SubjectPublicKeyInfo PEM or DER), or the public half of a
// private one.
[[nodiscard]] bool loadReleasePublicKey(const std::filesystem::path& path,
                                        config::release::PublicKey& key, std::string& error);

// The public half of a private release key.
config::release::PublicKey publicHalf(const SigningKey& key);

// SHA-256 (lower-case hex) of the key's SubjectPublicKeyInfo DER, as
// `openssl pkey -pubin -outform DER | sha256sum` prints it: how a tree records its key.
std::string releaseKeyFingerprint(const config::release::PublicKey& key);

// Days a statement stays usable unless the publisher says otherwise: a launcher that is
// handed a frozen copy of the server learns of it within this time.
inline constexpr int kDefaultExpiryDays = 30;

struct SigningOptions {
    SigningKey key;
    std::uint64_t serial = 0;  // must grow from one release to the next
    std::int64_t expires = 0;  // seconds since 1970
};

// Where a tree's statement lies below its www/ folder.
std::filesystem::path statementPath(const std::filesystem::path& www);

// The lists a statement states, by name, with their bytes as they will be served: the
// step list, the file list and, when the tree serves them, the file manifest and the
// list of dropped files.
struct ServedLists {
    std::string stepList;
    std::string fileList;
    std::string fileManifest;  // empty: none served
    std::string fileDrops;     // empty: none served
};

// The signed statement of a release whose lists are `lists` and whose step archives lie
// below www/pds/. False with a reason when an archive cannot be read or a value cannot be
// stated.
[[nodiscard]] bool signedStatement(const std::filesystem::path& www, const ServedLists& lists,
                                   const std::vector<Step>& steps, const SigningOptions& options,
                                   std::string& text, std::string& error);

// The serial of the statement below `www` when it is signed by `key`, else none (no
// statement, or one of another key: a serial nobody can vouch for sets no floor).
std::optional<std::uint64_t> servedSerial(const std::filesystem::path& www, const SigningKey& key);

// `statement` in its text form with its signature line. False with a reason.
[[nodiscard]] bool signStatement(const config::release::Statement& statement, const SigningKey& key,
                                 std::string& text, std::string& error);

// Writes the statement of the tree below `www`: its urlinfo_new.ini, FileInfo.dat,
// FileManifest.gz and FileDrops.txt (those that are there) as they are on disk, and the archive of
// every step (below www/pds/). False with a reason when a file cannot be read or a value cannot be
// stated.
[[nodiscard]] bool signReleaseTree(const std::filesystem::path& www, const std::vector<Step>& steps,
                                   const SigningOptions& options, std::string& error);

// Checks the tree below `www` as a launcher would at `now`: the statement verifies
// with `key` and has not expired, and every list and step archive it names is there
// with the stated size and SHA-256. True with the statement when all of that holds; else
// false with the first fault in `error`.
[[nodiscard]] bool checkReleaseTree(const std::filesystem::path& www,
                                    const config::release::PublicKey& key, std::int64_t now,
                                    config::release::Statement& statement, std::string& error);

// verify's check of the statement, run after the step list was read: checkReleaseTree
// at `now`, every listed step stated with its archive, and the file manifest stated when
// the tree serves one.
TreeCheck statementCheck(const config::release::PublicKey& key, std::int64_t now);

// Size and SHA-256 of a file, read in pieces. False with a reason.
[[nodiscard]] bool statedFile(const std::filesystem::path& path, config::release::StatedFile& file,
                              std::string& error);

}  // namespace publisher
