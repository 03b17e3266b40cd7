#include "publisher/game_folder.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "launcher/common/read_buffer.h"
#include "publisher/parallel.h"

namespace fs = std::filesystem;

namespace publisher {

bool collectGameFiles(const fs::path& folder, std::vector<GameFile>& files, std::string& error,
                      const IgnoreRules& ignore, std::size_t* ignored) {
    files.clear();
    if (ignored) *ignored = 0;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return error = folder.string() + " is not a folder", false;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->status(ec);
        if (ec) break;
        const std::string name = it->path().lexically_relative(folder).generic_string();
        const bool isFolder = fs::is_directory(status);
        if (ignore.ignores(name, isFolder)) {
            if (isFolder) it.disable_recursion_pending();
            if (ignored) ++*ignored;
            continue;
        }
        if (isFolder) continue;
        if (!fs::is_regular_file(status))
            return error = it->path().string() + " is neither a file nor a folder", false;
        GameFile file;
        file.source = it->path();
        file.name = name;
        file.size = fs::file_size(it->path(), ec);
        if (ec) break;
        file.mode = shippedPermissions(file.source);
        file.mtime = modificationTime(file.source);
        files.push_back(std::move(file));
    }
    if (ec) return error = "cannot read " + folder.string() + ": " + ec.message(), false;
    std::sort(files.begin(), files.end(),
              [](const GameFile& a, const GameFile& b) { return a.name < b.name; });
    return true;
}

namespace {

template <typename Hash>
std::string hexOf(Hash& hash, bool upperCase) {
    CryptoPP::byte digest[Hash::DIGESTSIZE];
    hash.Final(digest);
    std::string hex;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), upperCase);
    encoder.Put(digest, sizeof digest);
    encoder.MessageEnd();
    return hex;
}

[[nodiscard]] bool readDigests(GameFile& file, std::atomic<std::uint64_t>& done,
                               std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.source.c_str(), "rb"),
                                                       &std::fclose);
    if (!in) return error = "cannot read " + file.source.string(), false;
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    const common::ReadBuffer buffer(1 << 18);
    CryptoPP::SHA1 sha1;
    CryptoPP::SHA256 sha256;
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
        sha1.Update(buffer.data(), got);
        sha256.Update(buffer.data(), got);
        crc = libdeflate_crc32(crc, buffer.data(), got);
        total += got;
        done += got;
    }
    if (std::ferror(in.get())) return error = "cannot read " + file.source.string(), false;
    if (total != file.size)
        return error = file.source.string() + " changed while it was read", false;
    file.sha1 = hexOf(sha1, true);
    file.sha256 = hexOf(sha256, false);
    file.crc = ~crc;
    return true;
}

}  // namespace

bool digestFile(GameFile& file, std::string& error) {
    std::atomic<std::uint64_t> done{0};
    return readDigests(file, done, error);
}

bool digestFiles(const std::vector<GameFile*>& files, unsigned threads, const std::string& label,
                 std::string& error) {
    std::uint64_t total = 0;
    for (const auto* file : files) total += file->size;
    std::atomic<std::uint64_t> done{0};
    return runParallel(
        files.size(), threads,
        [&](std::size_t i, std::string& reason) { return readDigests(*files[i], done, reason); },
        label, total, done, error);
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const auto sizeA = fs::file_size(a, ec1), sizeB = fs::file_size(b, ec2);
    if (ec1 || ec2 || sizeA != sizeB) return false;
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB) return false;
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    while (inA && inB) {
        inA.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
        inB.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
        if (inA.gcount() != inB.gcount() ||
            !std::equal(bufA.begin(), bufA.begin() + inA.gcount(), bufB.begin()))
            return false;
    }
    return inA.eof() && inB.eof();
}

unsigned shippedPermissions(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (ec || perms == fs::perms::unknown) return 0644;
    return static_cast<unsigned>(perms & fs::perms::all);
}

std::int64_t modificationTime(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(
               fs::file_time_type::clock::to_sys(written).time_since_epoch())
        .count();
}

}  // namespace publisher

namespace publisher {

void digestText(const std::string& content, GameFile& file) {
    const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(content.data());
    CryptoPP::SHA1 sha1;
    CryptoPP::SHA256 sha256;
    sha1.Update(bytes, content.size());
    sha256.Update(bytes, content.size());
    file.sha1 = hexOf(sha1, true);
    file.sha256 = hexOf(sha256, false);
    file.crc = ~libdeflate_crc32(0, content.data(), content.size());
    file.size = content.size();
}

}  // namespace publisher
