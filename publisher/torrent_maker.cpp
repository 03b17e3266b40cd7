#include "publisher/torrent_maker.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

#include "launcher/common/read_buffer.h"
#include "publisher/output_file.h"
#include "publisher/parallel.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

bool plausibleSeed(const std::string& url) {
    return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) &&
           url.find_first_of(" \t\r\n") == std::string::npos;
}

// Hashes the pieces with plain reads, several at once: the library's own hashing maps the
// archive and reads it on one thread.
[[nodiscard]] bool hashPieces(const fs::path& archive, lt::create_torrent& torrent,
                              const TorrentOptions& options, std::string& error) {
    const auto pieces = static_cast<std::size_t>(torrent.num_pieces());
    const auto pieceLength = static_cast<std::uint64_t>(torrent.piece_length());
    const auto total = static_cast<std::uint64_t>(torrent.files().total_size());
    std::vector<lt::sha1_hash> hashes(pieces);
    std::atomic<std::uint64_t> ownDone{0};
    std::atomic<std::uint64_t>& done = options.done ? *options.done : ownDone;
    const auto job = [&](std::size_t piece, std::string& reason) {
        const std::uint64_t offset = piece * pieceLength;
        const std::size_t length = static_cast<std::size_t>(std::min(pieceLength, total - offset));
        const common::ReadBuffer buffer(length);
        std::ifstream in(archive, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(buffer.chars(), static_cast<std::streamsize>(length)))
            return reason = "cannot read " + archive.string(), false;
        CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(hashes[piece].data()),
                                         reinterpret_cast<const CryptoPP::byte*>(buffer.data()),
                                         length);
        done += length;
        return true;
    };
    // Hashing progress is shown here only when nobody else shows it.
    static const std::atomic<std::uint64_t> nothing{0};
    if (options.done) {
        for (std::size_t piece = 0; piece < pieces; ++piece)
            if (!job(piece, error)) return false;
    } else if (!runParallel(pieces, options.threads, job, "hashing " + archive.filename().string(),
                            total, done, error)) {
        return false;
    }
    for (std::size_t piece = 0; piece < pieces; ++piece)
        torrent.set_hash(lt::piece_index_t(static_cast<int>(piece)), hashes[piece]);
    return true;
}

}  // namespace

bool plausibleTracker(const std::string& url) {
    std::size_t host = 0;
    for (const char* scheme : {"http://", "https://", "udp://"})
        if (url.rfind(scheme, 0) == 0) host = std::string(scheme).size();
    if (host == 0 || host >= url.size() || url[host] == '/' || url[host] == ':') return false;
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; });
}

bool makeTorrent(const fs::path& archive, const std::vector<std::string>& webSeeds,
                 const fs::path& target, std::string& error, const TorrentOptions& options) {
    std::error_code fsError;
    if (!fs::is_regular_file(archive, fsError))
        return error = archive.string() + " is not a file", false;
    if (webSeeds.empty()) return error = "a step torrent needs at least one web seed", false;
    for (const auto& seed : webSeeds)
        if (!plausibleSeed(seed))
            return error = "web seed \"" + seed + "\" is not an HTTP URL", false;
    for (const auto& tracker : options.trackers)
        if (!plausibleTracker(tracker))
            return error = "tracker \"" + tracker + "\" is not an http://, https:// or udp:// URL",
                   false;
    try {
        lt::file_storage files;
        lt::add_files(files, fs::absolute(archive).string());
        if (files.num_files() != 1) return error = "cannot read " + archive.string(), false;
        lt::create_torrent torrent(files, 0, lt::create_torrent::v1_only);
        for (const auto& seed : webSeeds) torrent.add_url_seed(seed);
        int tier = 0;
        for (const auto& tracker : options.trackers) torrent.add_tracker(tracker, tier++);
        torrent.set_creator("quarn-publish");
        torrent.set_creation_date(static_cast<std::time_t>(options.creationDate));
        if (!hashPieces(archive, torrent, options, error)) return false;
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), torrent.generate());
        return writeFileAtomically(target, bytes, error);
    } catch (const std::exception& e) {
        return error = "cannot make a torrent of " + archive.string() + ": " + e.what(), false;
    }
}

}  // namespace publisher
