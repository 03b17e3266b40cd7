#include "launcher/config/release_statement.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace config {

namespace release {

namespace {

// Compared as a whole line, number included, so a text headed "quarn release statement 2" is
// refused even if its signature holds.
constexpr std::string_view kHeader = "quarn release statement 1";
constexpr std::string_view kSignatureKey = "signature ";

// Callers that do not want the reason pass null. The text replaces whatever `problem` held before.
void say(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
}

// Upper case is refused because digests are later compared as plain strings with the lower-case
// output of sha256Hex.
bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Takes both cases, unlike isLowerHex: it serves keys and signatures, which are compared as bytes
// after decoding. -1 marks a character that is no hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, high half first: "a7" gives 10 << 4 | 7 = 167. The length must be
// exactly 2 * N, which also keeps the indexing below within the text.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> bytesFromHex(std::string_view hex) {
    if (hex.size() != 2 * N) return std::nullopt;
    std::array<unsigned char, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexValue(hex[2 * i]), low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return bytes;
}

// Plain decimal digits only: no sign, no blanks, no leading "+", fits the type.
template <typename T>
std::optional<T> decimal(std::string_view text) {
    // 19 digits hold the largest int64 (9223372036854775807), and any 19-digit number fits a
    // uint64.
    if (text.empty() || text.size() > 19) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    // The digits are known to be good here, so what can still fail is the range: "3000000000" is
    // refused for an int instead of being cut down to it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Cuts the next blank-separated word off `rest`.
std::string_view word(std::string_view& rest) {
    // Exactly one blank is consumed, so "a  b" yields "a", an empty word and "b"; doubled blanks
    // thus surface as an empty field that the callers refuse. Without a blank the whole text is
    // taken and `rest` becomes empty.
    const auto blank = rest.find(' ');
    const std::string_view taken = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return taken;
}

// `file` is only assigned once both fields are good, so a failure leaves it as it was.
bool parseFile(std::string_view size, std::string_view digest, StatedFile& file) {
    const auto bytes = decimal<std::uint64_t>(size);
    if (!bytes || !isLowerHex(digest, 64)) return false;
    file = {*bytes, std::string(digest)};
    return true;
}

// One line of the body into `statement`; false for anything this form does not hold.
// What the lines read so far gave, for the duplicates rule (sets: a statement of
// thousands of steps must not cost a comparison of every pair).
struct Seen {
    bool serial = false;
    bool expiry = false;
    std::unordered_set<std::string> lists;
    std::unordered_set<std::string> steps;
};

// Returns false as soon as a line does not fit, possibly after earlier lines have filled
// `statement`; the caller must then drop it. Lines may come in any order after the header.
bool parseLine(std::string_view line, Statement& statement, Seen& seen) {
    std::string_view rest = line;
    const std::string_view key = word(rest);
    // A second serial line skips this branch, matches no other key and ends at the final return
    // false. The expiry works the same way.
    if (key == "serial" && !seen.serial) {
        // All that is left of the line goes to decimal, so a trailing blank or an extra word makes
        // the line invalid.
        const auto serial = decimal<std::uint64_t>(rest);
        if (!serial) return false;
        statement.serial = *serial;
        return seen.serial = true;
    }
    if (key == "expires" && !seen.expiry) {
        const auto expires = decimal<std::int64_t>(rest);
        if (!expires) return false;
        statement.expires = *expires;
        return seen.expiry = true;
    }
    if (key == "list") {
        StatedList list;
        list.name = std::string(word(rest));
        const std::string_view size = word(rest);
        if (list.name.empty() || !parseFile(size, rest, list.file)) return false;
        // The set stores its own copy of the name, and this must happen before `list` is moved
        // from on the next line.
        if (!seen.lists.insert(list.name).second) return false;
        statement.lists.push_back(std::move(list));
        return true;
    }
    if (key == "step") {
        StatedStep step;
        const auto version = decimal<int>(word(rest));
        // Each call to word moves `rest` on, so these must stay in the order of the fields. What
        // remains is the fileurl, blanks included: "step 2 5 <sha256> steps/step 0002.zip" keeps
        // "steps/step 0002.zip" whole.
        const std::string_view size = word(rest), digest = word(rest);
        if (!version || rest.empty() || !parseFile(size, digest, step.file)) return false;
        step.version = *version;
        step.fileurl = std::string(rest);
        if (!seen.steps.insert(step.fileurl).second) return false;
        statement.steps.push_back(std::move(step));
        return true;
    }
    return false;
}

// An exception from the library counts as a signature that does not hold, so the caller has only
// one kind of failure to handle.
bool signatureHolds(std::string_view body, const Signature& signature, const PublicKey& key) {
    try {
        CryptoPP::ed25519::Verifier verifier(key.data());
        return verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(body.data()),
                                      body.size(), signature.data(), signature.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

}  // namespace

// The pointer leads into `lists` and is valid only as long as that vector is neither changed nor
// destroyed. Null means that the name is not stated.
const StatedFile* Statement::list(std::string_view name) const {
    for (const auto& list : lists)
        if (list.name == name) return &list.file;
    return nullptr;
}

// Compares the fileurl byte for byte, with no change of case or slashes. As with list, the result
// points into the statement.
const StatedStep* Statement::step(std::string_view fileurl) const {
    for (const auto& step : steps)
        if (step.fileurl == fileurl) return &step;
    return nullptr;
}

std::string renderBody(const Statement& statement) {
    std::string body = std::string(kHeader) + "\n";
    body += "serial " + std::to_string(statement.serial) + "\n";
    body += "expires " + std::to_string(statement.expires) + "\n";
    const auto usable = [](const StatedFile& file) { return isLowerHex(file.sha256, 64); };
    for (const auto& list : statement.lists) {
        // A list name is read back as one word, so a blank in it would shift the fields: "two
        // words" would be read as the name "two" with the size "words".
        if (list.name.empty() || list.name.find_first_of(" \n\r") != std::string::npos ||
            !usable(list.file))
            return {};
        body += "list " + list.name + " " + std::to_string(list.file.size) + " " +
                list.file.sha256 + "\n";
    }
    for (const auto& step : statement.steps) {
        // Blanks are allowed here because the fileurl stands last on its line. A negative version
        // is refused because its minus sign could not be read back.
        if (step.version < 0 || step.fileurl.empty() ||
            step.fileurl.find_first_of("\n\r") != std::string::npos || !usable(step.file))
            return {};
        body += "step " + std::to_string(step.version) + " " + std::to_string(step.file.size) +
                " " + step.file.sha256 + " " + step.fileurl + "\n";
    }
    return body;
}

// `body` must end in a line break, as renderBody leaves it, or the signature line would not start
// a line of its own. An empty body gives a text that checkStatement refuses, since it looks for a
// line break before "signature".
std::string withSignature(const std::string& body, const Signature& signature) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line(kSignatureKey);
    for (const unsigned char byte : signature) {
        line += kDigits[byte >> 4];
        line += kDigits[byte & 15];
    }
    return body + line + "\n";
}

std::optional<Statement> checkStatement(std::string_view text, const PublicKey& key,
                                        std::string* problem) {
    if (text.size() > kMaxStatementSize)
        return say(problem, "larger than a statement"), std::nullopt;
    // The signature line is the last one; the body is everything before it.
    constexpr std::string_view kSignatureLine = "\nsignature ";
    // Searching from the end takes the last signature line. The match ends in a blank, so a final
    // line break always lies behind it and the length computed below cannot go under zero.
    const auto at = text.rfind(kSignatureLine);
    if (at == std::string_view::npos || text.empty() || text.back() != '\n') {
        say(problem, "no signature line at its end");
        return std::nullopt;
    }
    // The line break at `at` belongs to the body, being part of the signed bytes. It also means
    // that each line of the body ends in "\n", which the loop below relies on.
    const std::string_view body = text.substr(0, at + 1);
    // Leaves out the line break before the key, the 10 characters of "signature " and the closing
    // line break. With `at` = 100 and a text of 240 bytes the digits start at 111 and number 240 -
    // 100 - 2 - 10 = 128. Anything after the signature line falls into this range too and makes it
    // too long.
    const std::string_view hex =
        text.substr(at + 1 + kSignatureKey.size(), text.size() - at - 2 - kSignatureKey.size());
    const auto signature = bytesFromHex<64>(hex);
    if (!signature) return say(problem, "the signature is not 128 hex digits"), std::nullopt;
    // Checked before the body is read: nothing of an unsigned text is looked at.
    if (!signatureHolds(body, *signature, key)) {
        say(problem, "the signature does not verify with the release key");
        return std::nullopt;
    }

    Statement statement;
    Seen seen;
    std::string_view rest = body;
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // The header is accepted only as the first line; further down it would be an unknown key.
        const bool known = first ? line == kHeader : parseLine(line, statement, seen);
        if (!known) {
            // Quotes at most 80 characters, so an overlong line does not flood the message.
            say(problem, "a line of an unknown form : " + std::string(line.substr(0, 80)));
            return std::nullopt;
        }
        first = false;
    }
    if (!seen.serial || !seen.expiry) {
        say(problem, "no serial or no expiry time");
        return std::nullopt;
    }
    return statement;
}

std::string utcText(std::int64_t since1970) {
    using namespace std::chrono;
    const sys_seconds time{duration<std::int64_t>(since1970)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

bool usableAt(const Statement& statement, std::int64_t now, std::optional<std::uint64_t> lastSerial,
              std::string* problem) {
    if (now >= statement.expires) {
        say(problem, "expired at " + utcText(statement.expires) + " (now " + utcText(now) + ")");
        return false;
    }
    if (lastSerial && statement.serial < *lastSerial) {
        say(problem, "serial " + std::to_string(statement.serial) +
                         " is below the last one accepted, " + std::to_string(*lastSerial));
        return false;
    }
    return true;
}

bool matchesList(const Statement& statement, std::string_view name, std::string_view bytes,
                 std::string* problem) {
    const StatedFile* stated = statement.list(name);
    if (!stated) {
        say(problem, std::string(name) + " is not in the statement");
        return false;
    }
    // The size is compared first, so a list of the wrong length is refused without being hashed.
    if (stated->size != bytes.size() || stated->sha256 != sha256Hex(bytes)) {
        say(problem, std::string(name) + " differs from the statement (" +
                         std::to_string(bytes.size()) + " bytes, stated " +
                         std::to_string(stated->size) + ")");
        return false;
    }
    return true;
}

std::string sha256Hex(std::string_view bytes) {
    CryptoPP::SHA256 hash;
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    hash.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                         bytes.size());
    return lowerHex(digest, sizeof digest);
}

std::string lowerHex(const unsigned char* bytes, std::size_t size) {
    std::string hex;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
    encoder.Put(bytes, size);
    encoder.MessageEnd();
    return hex;
}

// Judges only the form, 64 hex digits, not whether the bytes make a usable key.
std::optional<PublicKey> publicKeyFromHex(std::string_view hex) {
    return bytesFromHex<32>(hex);
}

}  // namespace release

}  // namespace config
