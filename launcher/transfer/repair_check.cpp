#include "launcher/transfer/repair_check.h"

#include <cryptopp/sha.h>

#include <vector>

#include "launcher/common/read_buffer.h"
#include "launcher/config/release_statement.h"
#include "launcher/transfer/crc32.h"
#include "platform/read_file.h"

namespace transfer {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

std::string registerText(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

}  // namespace

bool repairMatches(const std::wstring& path, const FileInfoRecord& listed,
                   const PublishedFile* published, std::string& why) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    if (!file.isOpen()) {
        why = "the download cannot be read again";
        return false;
    }
    std::uint32_t reg = file_crc::kStart;
    std::uint64_t size = 0;
    std::string sha256;
    try {
        CryptoPP::SHA256 hash;
        const common::ReadBuffer buffer(kPiece);
        for (;;) {
            const std::int64_t got = file.read(buffer.data(), buffer.size());
            if (got < 0) {
                why = "the download cannot be read again";
                return false;
            }
            if (got == 0) break;
            const auto bytes = static_cast<std::size_t>(got);
            reg = file_crc::update(reg, buffer.data(), bytes);
            if (published) hash.Update(buffer.data(), bytes);
            size += bytes;
        }
        if (published) {
            CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
            hash.Final(digest);
            sha256 = config::release::lowerHex(digest, sizeof digest);
        }
    } catch (const std::exception&) {
        why = "its digest cannot be taken";
        return false;
    }
    if (published && size != published->size) {
        why = "the server sent " + std::to_string(size) +
              " bytes, the publisher's manifest lists " + std::to_string(published->size);
        return false;
    }
    if (published && sha256 != published->sha256) {
        why = "its SHA-256 " + sha256 + " is not the publisher's " + published->sha256;
        return false;
    }
    if (static_cast<std::uint32_t>(size) != listed.size) {
        why = "the server sent " + std::to_string(size) + " bytes, the file list states " +
              std::to_string(listed.size);
        return false;
    }
    if (reg != listed.crc) {
        why = "its CRC register " + registerText(reg) + " is not the file list's " +
              registerText(listed.crc);
        return false;
    }
    return true;
}

}  // namespace transfer
