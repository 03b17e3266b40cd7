#include "launcher/transfer/step_torrent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace {

namespace lt = libtorrent;

// A v1 .torrent of `files` (name, size) written to `path`; the hashes are not checked here.
void writeTorrent(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::int64_t>>& files) {
    lt::file_storage storage;
    for (const auto& [name, size] : files) storage.add_file(name, size);
    lt::create_torrent torrent(storage, 16 * 1024, lt::create_torrent::v1_only);
    for (const lt::piece_index_t piece : torrent.piece_range()) {
        torrent.set_hash(piece, lt::sha1_hash("01234567890123456789"));
    }
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string narrowPath(const std::filesystem::path& path) {
    return platform::narrowFromWide(widePath(path));
}

// The update step compares these paths with the archive's, which the launcher joins with
// "/" on every system: the library's own join would give "\" on Windows.
TEST(StepTorrentContents, PathsAreTheSaveDirectoryAndTheNameJoinedWithASlash) {
    const Sandbox scratch("step-torrent");
    const std::string directory = narrowPath(scratch.root()) + "/launcher/update";
    writeTorrent(scratch / "single.torrent", {{"step_0002.zip", 325}});
    const auto single =
        transfer::readTorrentContents(narrowPath(scratch / "single.torrent"), directory);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size, 325u);
    EXPECT_EQ(single->paths, std::vector<std::string>{directory + "/step_0002.zip"});

    std::ofstream(scratch / "junk.torrent") << "not bencoded";
    EXPECT_FALSE(transfer::readTorrentContents(narrowPath(scratch / "junk.torrent"), directory));
}

}  // namespace
