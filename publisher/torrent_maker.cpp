#include "publisher/torrent_maker.h"

#include <algorithm>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>

#include "publisher/output_file.h"
#include "publisher/progress.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

bool plausibleSeed(const std::string& url) {
    return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) &&
           url.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

bool makeTorrent(const fs::path& archive, const std::vector<std::string>& webSeeds,
                 const fs::path& target, std::string& error) {
    std::error_code fsError;
    if (!fs::is_regular_file(archive, fsError))
        return error = archive.string() + " is not a file", false;
    if (webSeeds.empty()) return error = "a step torrent needs at least one web seed", false;
    for (const auto& seed : webSeeds)
        if (!plausibleSeed(seed))
            return error = "web seed \"" + seed + "\" is not an HTTP URL", false;
    try {
        lt::file_storage files;
        lt::add_files(files, fs::absolute(archive).string());
        if (files.num_files() != 1) return error = "cannot read " + archive.string(), false;
        lt::create_torrent torrent(files, 0, lt::create_torrent::v1_only);
        for (const auto& seed : webSeeds) torrent.add_url_seed(seed);
        torrent.set_creator("quarn-publish");
        {
            Progress progress("hashing " + archive.filename().string(),
                              static_cast<std::uint64_t>(files.total_size()));
            const auto pieceLength = static_cast<std::uint64_t>(torrent.piece_length());
            lt::error_code ec;
            // Read with plain positioned reads: the library's default maps the archive,
            // and every page hashed would stay in the publisher's resident memory.
            lt::set_piece_hashes(
                torrent, fs::absolute(archive).parent_path().string(), lt::settings_pack(),
                lt::posix_disk_io_constructor,
                [&](lt::piece_index_t piece) {
                    progress.set(std::min<std::uint64_t>(
                        files.total_size(), (static_cast<int>(piece) + 1) * pieceLength));
                },
                ec);
            if (ec) return error = "cannot hash " + archive.string() + ": " + ec.message(), false;
        }
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), torrent.generate());
        error = writeFileAtomically(target, bytes);
        return error.empty();
    } catch (const std::exception& e) {
        return error = "cannot make a torrent of " + archive.string() + ": " + e.what(), false;
    }
}

}  // namespace publisher
