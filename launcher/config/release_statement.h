// The release statement: the publisher's signed word on what one release of the update
// server holds, so that nobody between the publisher and the launcher can change it.
//
// It sits beside the step list as "release.sig", a short text in lines ending in "\n":
//
//   quarn release statement 1
//   serial 1766300000                                   grows with every release
//   expires 1768892000                                  seconds since 1970 (UTC)
//   list urlinfo_new.ini 1234 <sha256>                  exact bytes of each list
//   list FileInfo.dat 5678 <sha256>
//   step 2 99999 <sha256> steps/step_0002.zip           version, size, digest, fileurl
//   signature <128 hex digits>
//
// Digests are SHA-256 in lower-case hex. The signature is Ed25519 over every byte before
// the "signature" line; its public key is a build setting, its private key stays with
// the publisher. Both the launcher and the publisher (writing, and checking a tree) use
// this module; nothing here touches the network or the installation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

namespace release {

inline constexpr char kStatementFile[] = "release.sig";
inline constexpr char kStepListName[] = "urlinfo_new.ini";
inline constexpr char kFileListName[] = "FileInfo.dat";

// Far above a statement of thousands of steps (about 130 bytes a step).
inline constexpr std::uint64_t kMaxStatementSize = std::uint64_t{4} << 20;

using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

struct StatedFile {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

struct StatedList {
    std::string name;
    StatedFile file;
};

struct StatedStep {
    int version = 0;
    std::string fileurl;  // as urlinfo_new.ini lists it (UTF-8)
    StatedFile file;
};

struct Statement {
    std::uint64_t serial = 0;
    std::int64_t expires = 0;
    std::vector<StatedList> lists;
    std::vector<StatedStep> steps;

    const StatedFile* list(std::string_view name) const;
    const StatedStep* step(std::string_view fileurl) const;
};

// The text a statement is signed as: every line up to and without the signature line.
// Empty when a value cannot be written in a line of its own (a name with a line break
// or a blank in a list name, a digest that is not 64 lower-case hex digits).
std::string renderBody(const Statement& statement);

// The body followed by its signature line.
std::string withSignature(const std::string& body, const Signature& signature);

// Parses `text` and checks its signature with `key`. Empty, with `problem` in words,
// when the text is not a statement of this form (any unknown or malformed line,
// duplicates, a missing serial or expiry) or the signature does not verify.
std::optional<Statement> checkStatement(std::string_view text, const PublicKey& key,
                                        std::string* problem = nullptr);

// Whether a checked statement may be used at `now` (seconds since 1970) by an
// installation that last accepted `lastSerial`: not expired, serial not below it.
bool usableAt(const Statement& statement, std::int64_t now, std::optional<std::uint64_t> lastSerial,
              std::string* problem = nullptr);

// `seconds` since 1970 as ISO 8601 in UTC ("2027-01-04T03:00:00Z"), as every message
// that names a statement's time gives it.
std::string utcText(std::int64_t seconds);

// Whether `bytes` are exactly the list `name` the statement states.
bool matchesList(const Statement& statement, std::string_view name, std::string_view bytes,
                 std::string* problem = nullptr);

// SHA-256 of `bytes` in lower-case hex.
std::string sha256Hex(std::string_view bytes);

// `size` bytes (a finished digest) in lower-case hex, as statements and manifests state them.
std::string lowerHex(const unsigned char* bytes, std::size_t size);

// 64 hex digits (either case) as a public key; empty otherwise.
std::optional<PublicKey> publicKeyFromHex(std::string_view hex);

}  // namespace release

}  // namespace config
