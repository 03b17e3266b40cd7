// Check values: how the launcher knows that a file is the one the publisher meant.
//
// A check value is the Base64 text of the RSA-OAEP (SHA-1 for the hash and in MGF1, empty
// label) encryption of the file's SHA-1 digest written as 40 upper-case hexadecimal digits.
// The publisher encrypts with the public half of the check key; the launcher decrypts with
// the private half, which is a build setting, and compares the result with the digest of
// the file on disk.
//
// Every operation reports failure as false and never throws. The key is process-wide:
// load it once before the first verification (the logic object does so when it is built);
// the operations may then run on any thread at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace logic {

// Decodes `hexDer` (a PKCS #8 DER RSA private key written as hexadecimal digits; ASCII
// blanks and line breaks are ignored) and makes it the process-wide check key. On any
// error the key becomes unset, so that every later decryption fails, and false is returned.
[[nodiscard]] bool loadCheckKey(std::string_view hexDer);

// True when a check key is loaded.
bool checkKeyLoaded();

// The file at `path` exists and matches `checkValue`.
[[nodiscard]] bool verifyFile(const std::wstring& path, const std::string& checkValue);

// Base64 (standard alphabet) to bytes. Characters outside the alphabet are skipped; a
// text with no Base64 content at all (for example an empty check value) is false.
bool decodeBase64(const std::string& text, std::string& bytes);

// RSA-OAEP decryption of `bytes` with the check key. False without a key, for a length
// other than the key's, and for anything that does not decode as OAEP.
[[nodiscard]] bool decryptCheckValue(const std::string& bytes, std::string& text);

// SHA-1 of the whole file as 40 upper-case hexadecimal digits, read in pieces (the file is
// never held in memory). False when the file cannot be opened or read to its end, and
// for anything but a regular file (a directory, a FIFO), which is never waited on.
bool fileSha1Hex(const std::string& path, std::string& hex);

// The same with a chosen read size, for measuring.
bool fileSha1Hex(const std::string& path, std::string& hex, std::size_t readSize);

// The read size fileSha1Hex uses: small enough to stay in the CPU caches, large enough to
// keep the number of reads low.
inline constexpr std::size_t kSha1ReadSize = std::size_t{64} * 1024;

}  // namespace logic
