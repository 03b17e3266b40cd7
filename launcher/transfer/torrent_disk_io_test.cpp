// The engine's disk back-end on its own: an io_context stands in for the session's
// thread, and the jobs are those the session would send.
#include "launcher/transfer/torrent_disk_io.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <libtorrent/aux_/vector.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/session_handle.hpp>
#include <optional>
#include <random>
#include <string>

#include "tests/support/scratch_installation.h"
#include "tests/support/scratch_letters.h"
#include "tests/support/wide_path.h"

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr int kPiece = 32 << 10;
constexpr int kBlock = 16 << 10;

class TorrentDiskIo : public ScratchInstallation {
protected:
    TorrentDiskIo() : save_((root() / (std::string(scratchFolderLetters()) + "-update")).string()) {
        // Three files whose ends fall inside pieces and blocks; the last piece is short.
        files_.set_piece_length(kPiece);
        files_.add_file("step/a.bin", 40000);
        files_.add_file("step/sub/b.bin", 30000);
        files_.add_file("step/c.bin", 5);
        files_.set_num_pieces(static_cast<int>((files_.total_size() + kPiece - 1) / kPiece));
        std::mt19937 random(7);
        data_.resize(static_cast<std::size_t>(files_.total_size()));
        for (char& byte : data_) byte = static_cast<char>(random());
    }

    lt::storage_holder add(lt::disk_interface& disk) {
        lt::storage_params params(files_, nullptr, save_, lt::storage_mode_sparse, priorities_,
                                  lt::sha1_hash());
        return disk.new_torrent(params, nullptr);
    }

    // Writes every block of the torrent, the last piece first.
    void writeAll(lt::disk_interface& disk, lt::storage_index_t storage,
                  std::vector<lt::storage_error>& results) {
        for (int piece = files_.num_pieces() - 1; piece >= 0; --piece) {
            const int size = files_.piece_size(lt::piece_index_t(piece));
            for (int start = 0; start < size; start += kBlock) {
                const lt::peer_request request{lt::piece_index_t(piece), start,
                                               std::min(kBlock, size - start)};
                disk.async_write(storage, request,
                                 data_.data() + std::ptrdiff_t{piece} * kPiece + start, nullptr,
                                 [&](const lt::storage_error& e) { results.push_back(e); });
            }
        }
    }

    // Runs the completions posted back until `done` holds (or a generous limit passes):
    // they arrive from the workers after run() would already have found nothing to do.
    template <typename Done>
    void runUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            context_.restart();
            context_.run_for(std::chrono::milliseconds(10));
        }
    }

    std::string onDisk(const std::string& relative) const {
        std::ifstream in(pathFromNarrow(save_) / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    lt::io_context context_;
    lt::file_storage files_;
    lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities_;
    std::string save_;
    std::string data_;
};

TEST_F(TorrentDiskIo, StoresReadsAndHashesPiecesAcrossFileEnds) {
    auto disk = makeTorrentDiskIo(context_, 3);
    lt::storage_holder storage = add(*disk);

    std::optional<lt::status_t> checked;
    disk->async_check_files(storage, nullptr, {},
                            [&](lt::status_t s, const lt::storage_error&) { checked = s; });
    std::vector<lt::storage_error> writes;
    writeAll(*disk, storage, writes);
    // Asked for at once, before a single write has been reported done: each hash must
    // still see its piece's writes.
    std::vector<std::pair<int, lt::sha1_hash>> hashes;
    for (int piece = 0; piece < files_.num_pieces(); ++piece) {
        disk->async_hash(
            storage, lt::piece_index_t(piece), {}, lt::disk_interface::v1_hash,
            [&](lt::piece_index_t p, const lt::sha1_hash& h, const lt::storage_error& e) {
                EXPECT_FALSE(e) << e.ec.message();
                hashes.emplace_back(static_cast<int>(p), h);
            });
    }
    // A block that spans the end of a.bin and the start of b.bin.
    std::string spanning;
    disk->async_read(storage, {lt::piece_index_t(1), 0, kBlock},
                     [&](lt::disk_buffer_holder buffer, const lt::storage_error& e) {
                         EXPECT_FALSE(e) << e.ec.message();
                         spanning.assign(buffer.data(), static_cast<std::size_t>(buffer.size()));
                     });
    runUntil([&] { return writes.size() == 5 && hashes.size() == 3 && !spanning.empty(); });

    EXPECT_EQ(checked, lt::status_t::no_error) << "nothing was on disk before";
    ASSERT_EQ(writes.size(), 5u);
    for (const auto& e : writes) EXPECT_FALSE(e) << e.ec.message();
    ASSERT_EQ(hashes.size(), static_cast<std::size_t>(files_.num_pieces()));
    for (const auto& [piece, hash] : hashes) {
        const int size = files_.piece_size(lt::piece_index_t(piece));
        EXPECT_EQ(hash, lt::hasher(data_.data() + std::ptrdiff_t{piece} * kPiece, size).final())
            << piece;
    }
    EXPECT_EQ(spanning, data_.substr(kPiece, kBlock));
    EXPECT_EQ(onDisk("step/a.bin"), data_.substr(0, 40000));
    EXPECT_EQ(onDisk("step/sub/b.bin"), data_.substr(40000, 30000));
    EXPECT_EQ(onDisk("step/c.bin"), data_.substr(70000));

    // What a run left is there now: the library is told to check it.
    disk->async_check_files(storage, nullptr, {},
                            [&](lt::status_t s, const lt::storage_error&) { checked = s; });
    runUntil([&] { return checked == lt::status_t::need_full_check; });
    EXPECT_EQ(checked, lt::status_t::need_full_check);
}

TEST_F(TorrentDiskIo, FailuresNameTheFileAndTheOperation) {
    auto disk = makeTorrentDiskIo(context_, 2);
    lt::storage_holder storage = add(*disk);
    // Reading what was never written: the file is not there.
    std::optional<lt::storage_error> read;
    disk->async_read(storage, {lt::piece_index_t(0), 0, kBlock},
                     [&](lt::disk_buffer_holder buffer, const lt::storage_error& e) {
                         EXPECT_EQ(buffer.data(), nullptr);
                         read = e;
                     });
    std::optional<lt::storage_error> hashed;
    disk->async_hash(
        storage, lt::piece_index_t(0), {}, lt::disk_interface::v1_hash,
        [&](lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error& e) { hashed = e; });
    // A file where b.bin's folder belongs.
    std::filesystem::create_directories(pathFromNarrow(save_) / "step");
    std::ofstream(pathFromNarrow(save_) / "step/sub") << "not a folder";
    std::optional<lt::storage_error> written;
    disk->async_write(storage, {lt::piece_index_t(1), kBlock, kBlock},
                      data_.data() + kPiece + kBlock, nullptr,
                      [&](const lt::storage_error& e) { written = e; });
    runUntil([&] { return read && hashed && written; });

    ASSERT_TRUE(read && *read);
    EXPECT_EQ(read->ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(read->file(), lt::file_index_t(0));
    EXPECT_EQ(read->operation, lt::operation_t::file_open);
    ASSERT_TRUE(hashed && *hashed);
    EXPECT_EQ(hashed->operation, lt::operation_t::file_open);
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(written->ec, std::errc::not_a_directory);
    EXPECT_EQ(written->file(), lt::file_index_t(1));
    EXPECT_EQ(written->operation, lt::operation_t::mkdir);
}

// A link at a file's place (put there by anyone who may write the download folder)
// must not have the step's data written wherever it points, outside the installation.
TEST_F(TorrentDiskIo, ALinkInAFilesPlaceIsReplacedNotWrittenThrough) {
    const fs::path outside = root() / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "not the torrent's";
    const fs::path step = pathFromNarrow(save_) / "step";
    fs::create_directories(step / "sub");
    std::error_code linked;
    fs::create_symlink(outside, step / "a.bin", linked);
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    fs::create_symlink(outside, step / "c.bin");

    auto disk = makeTorrentDiskIo(context_, 2);
    lt::storage_holder storage = add(*disk);
    // A link alone is no file of a run cut short: nothing to check, and nothing read.
    std::optional<lt::status_t> checked;
    disk->async_check_files(storage, nullptr, {},
                            [&](lt::status_t s, const lt::storage_error&) { checked = s; });
    std::optional<lt::storage_error> read;
    disk->async_read(storage, {lt::piece_index_t(0), 0, kBlock},
                     [&](lt::disk_buffer_holder, const lt::storage_error& e) { read = e; });
    runUntil([&] { return checked && read; });
    EXPECT_EQ(checked, lt::status_t::no_error);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(read->ec, std::errc::no_such_file_or_directory);

    std::vector<lt::storage_error> writes;
    writeAll(*disk, storage, writes);
    runUntil([&] { return writes.size() == 5; });
    for (const auto& e : writes) EXPECT_FALSE(e) << e.ec.message();
    EXPECT_FALSE(fs::is_symlink(step / "a.bin"));
    EXPECT_FALSE(fs::is_symlink(step / "c.bin"));
    EXPECT_EQ(onDisk("step/a.bin"), data_.substr(0, 40000));
    EXPECT_EQ(onDisk("step/c.bin"), data_.substr(70000));
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the torrent's");
}

struct Observer : lt::disk_observer {
    int calls = 0;
    void on_disk() override { ++calls; }
};

TEST_F(TorrentDiskIo, AFullWriteQueueHoldsTheSenderUntilItDrains) {
    struct Case {
        const char* name;
        std::int64_t high;
        bool full;
    };
    for (const Case& c : {Case{"room for the block", std::int64_t{2} * kBlock, false},
                          Case{"the block fills it", kBlock, true}}) {
        SCOPED_TRACE(c.name);
        auto disk = makeTorrentDiskIo(context_, 1, TorrentWriteQueue{c.high, 0});
        lt::storage_holder storage = add(*disk);
        auto observer = std::make_shared<Observer>();
        bool written = false;
        EXPECT_EQ(disk->async_write(storage, {lt::piece_index_t(0), 0, kBlock}, data_.data(),
                                    observer, [&](const lt::storage_error&) { written = true; }),
                  c.full);
        runUntil([&] { return written && observer->calls == (c.full ? 1 : 0); });
        EXPECT_TRUE(written);
        // Told to go on again once the queue has drained, only when it was held.
        EXPECT_EQ(observer->calls, c.full ? 1 : 0);
    }
}

TEST_F(TorrentDiskIo, AFileCutShortReadsAsEndedForTheLibrarysCheck) {
    auto disk = makeTorrentDiskIo(context_, 2);
    lt::storage_holder storage = add(*disk);
    // Piece 0 only: a.bin ends 7,232 bytes before the torrent says.
    int written = 0;
    for (int start = 0; start < kPiece; start += kBlock) {
        disk->async_write(storage, {lt::piece_index_t(0), start, kBlock}, data_.data() + start,
                          nullptr, [&](const lt::storage_error&) { ++written; });
    }
    // Piece 1 goes to another worker than piece 0: it is asked once a.bin is on disk, or
    // it could find no file at all rather than one cut short.
    runUntil([&] { return written == 2; });
    std::optional<lt::storage_error> hashed;
    disk->async_hash(
        storage, lt::piece_index_t(1), {}, lt::disk_interface::v1_hash,
        [&](lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error& e) { hashed = e; });
    runUntil([&] { return hashed.has_value(); });
    ASSERT_TRUE(hashed);
    // What the library takes as "the rest of this file is not there yet".
    EXPECT_EQ(hashed->ec, boost::asio::error::eof);
    EXPECT_EQ(hashed->file(), lt::file_index_t(0));
}

TEST_F(TorrentDiskIo, DeletingTheTorrentsFilesRemovesThem) {
    auto disk = makeTorrentDiskIo(context_, 2);
    lt::storage_holder storage = add(*disk);
    std::vector<lt::storage_error> writes;
    writeAll(*disk, storage, writes);
    std::optional<lt::storage_error> removed;
    disk->async_delete_files(storage, lt::session_handle::delete_files,
                             [&](const lt::storage_error& e) { removed = e; });
    runUntil([&] { return removed.has_value(); });
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed) << removed->ec.message();
    EXPECT_FALSE(std::filesystem::exists(pathFromNarrow(save_) / "step/a.bin"));
    EXPECT_FALSE(std::filesystem::exists(pathFromNarrow(save_) / "step/sub/b.bin"));
}

}  // namespace

}  // namespace transfer
