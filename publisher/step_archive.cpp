#include "publisher/step_archive.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "launcher/common/read_buffer.h"
#include "publisher/output_file.h"
#include "publisher/progress.h"
#include "publisher/zip_writer.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

std::optional<std::int64_t> sourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < 0) return std::nullopt;
    return value;
}

// A piece of the packing: bytes [offset, offset + length) of one file, deflated on its
// own but primed with the 32 KiB before them, so that the pieces of a large file join
// into one DEFLATE stream that packs nearly as well as a stream made in one go.
struct Piece {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = false;
};

struct Packed {
    std::string data;  // raw DEFLATE, ending on a byte boundary (the last piece: the end)
    std::uint32_t crc = 0;
    bool ready = false;
};

constexpr std::uint64_t kPieceSize = std::uint64_t{1} << 20;
constexpr std::size_t kDictionary = std::size_t{32} << 10;  // DEFLATE's window
constexpr int kLevel = 6;                                   // zlib's default, as before

std::vector<Piece> piecesOf(const std::vector<GameFile>& files) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::uint64_t offset = 0;
        do {
            const std::uint64_t length = std::min(kPieceSize, files[i].size - offset);
            pieces.push_back({i, offset, length, offset + length == files[i].size});
            offset += length;
        } while (offset < files[i].size);
    }
    return pieces;
}

// Deflates pieces with a stream and buffers of its own; one per packing thread.
class PieceDeflater {
public:
    PieceDeflater() : input_(kDictionary + kPieceSize) {
        ok_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~PieceDeflater() {
        if (ok_) deflateEnd(&stream_);
    }
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    [[nodiscard]] bool pack(const GameFile& file, const Piece& piece, Packed& out,
                            std::string& error) {
        if (!ok_) return error = "cannot start DEFLATE", false;
        const std::size_t primed =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.offset, kDictionary));
        const std::size_t wanted = primed + static_cast<std::size_t>(piece.length);
        if (!read(file, piece.offset - primed, wanted, error)) return false;
        const unsigned char* bytes = input_.data() + primed;
        out.crc = static_cast<std::uint32_t>(
            libdeflate_crc32(0, bytes, static_cast<std::size_t>(piece.length)));
        if (deflateReset(&stream_) != Z_OK ||
            (primed &&
             deflateSetDictionary(&stream_, input_.data(), static_cast<uInt>(primed)) != Z_OK))
            return error = "cannot start DEFLATE", false;
        // A sync flush ends a piece that more follow on a byte boundary, in a block that
        // is not the last.
        out.data.resize(deflateBound(&stream_, static_cast<uLong>(piece.length)) + 64);
        stream_.next_in = const_cast<unsigned char*>(bytes);
        stream_.avail_in = static_cast<uInt>(piece.length);
        stream_.next_out = reinterpret_cast<unsigned char*>(out.data.data());
        stream_.avail_out = static_cast<uInt>(out.data.size());
        const int result = deflate(&stream_, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
        if (result != (piece.last ? Z_STREAM_END : Z_OK) || stream_.avail_in != 0)
            return error = "cannot pack " + file.name + ": DEFLATE failed", false;
        out.data.resize(out.data.size() - stream_.avail_out);
        return true;
    }

private:
    [[nodiscard]] bool read(const GameFile& file, std::uint64_t from, std::size_t count,
                            std::string& error) {
        if (count == 0) return true;
        const int fd = ::open(file.source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return error = "cannot read " + file.source.string(), false;
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n =
                ::pread(fd, input_.data() + got, count - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got != count)
            return error = file.source.string() + " changed or could not be read while packing",
                   false;
        return true;
    }

    z_stream stream_{};
    bool ok_ = false;
    common::ReadBuffer input_;
};

// Deflates `pieces` on `threads` threads, at most a few pieces ahead of the one written
// next, and hands them to `write` in order on the calling thread.
class ParallelDeflate {
public:
    ParallelDeflate(const std::vector<GameFile>& files, const std::vector<Piece>& pieces,
                    unsigned threads, std::atomic<std::uint64_t>& done)
        : files_(files), pieces_(pieces), packed_(pieces.size()), window_(2 * threads + 2) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, &done] { work(done); });
    }
    ~ParallelDeflate() { stop(); }

    // The piece `index` once it is packed; nothing when packing failed (see error()).
    const Packed* wait(std::size_t index) {
        std::unique_lock lock(mutex_);
        packedOne_.wait(lock, [&] { return packed_[index].ready || !error_.empty(); });
        return packed_[index].ready ? &packed_[index] : nullptr;
    }
    // Frees the piece `index`, written: the threads may go one piece further.
    void written(std::size_t index) {
        {
            std::lock_guard lock(mutex_);
            packed_[index] = {};
            writtenUpTo_ = index + 1;
        }
        room_.notify_all();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        workers_.clear();  // joins
    }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void work(std::atomic<std::uint64_t>& done) {
        PieceDeflater deflater;
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] {
                    return stopping_ || !error_.empty() || next_ >= pieces_.size() ||
                           next_ < writtenUpTo_ + window_;
                });
                if (stopping_ || !error_.empty() || next_ >= pieces_.size()) return;
                index = next_++;
            }
            Packed piece;
            std::string error;
            const bool ok =
                deflater.pack(files_[pieces_[index].file], pieces_[index], piece, error);
            done += pieces_[index].length;
            {
                std::lock_guard lock(mutex_);
                if (!ok && error_.empty()) error_ = error;
                if (ok) {
                    piece.ready = true;
                    packed_[index] = std::move(piece);
                }
            }
            packedOne_.notify_all();
        }
    }

    const std::vector<GameFile>& files_;
    const std::vector<Piece>& pieces_;
    std::mutex mutex_;
    std::condition_variable room_, packedOne_;
    std::vector<Packed> packed_;
    const std::size_t window_;
    std::size_t next_ = 0;
    std::size_t writtenUpTo_ = 0;
    bool stopping_ = false;
    std::string error_;
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace

std::int64_t archiveTime(std::int64_t mtime) {
    const std::optional<std::int64_t> epoch = sourceDateEpoch();
    // ZIP times start in 1980; earlier ones would be stored as whatever the writer picks.
    constexpr std::int64_t kZipEpoch = 315532800;
    const std::int64_t clamped = epoch ? std::min(mtime, *epoch) : mtime;
    return std::max(clamped, kZipEpoch);
}

bool packStepArchive(const std::vector<GameFile>& files, const fs::path& target, std::string& error,
                     std::atomic<std::uint64_t>* done, const std::vector<std::string>& folders,
                     unsigned threads) {
    OutputFile output(target);
    if (!output.open(error)) return false;
    ZipWriter zip(output.stream());
    const auto failed = [&](const std::string& what) {
        return error = "cannot write " + target.string() + " (" + what + ")", false;
    };

    std::uint64_t total = 0;
    std::int64_t folderTime = archiveTime(0);
    for (const auto& file : files) {
        total += file.size;
        folderTime = std::max(folderTime, archiveTime(file.mtime));
    }
    std::atomic<std::uint64_t> ownDone{0};
    std::atomic<std::uint64_t>& packedBytes = done ? *done : ownDone;
    std::optional<Progress> progress;
    if (!done) progress.emplace("packing " + target.filename().string(), total);
    std::uint64_t shown = 0;

    const std::vector<Piece> pieces = piecesOf(files);
    ParallelDeflate deflate(files, pieces, std::max(threads, 1u), packedBytes);
    std::set<std::string> written;
    const auto foldersOf = [&](const std::string& name) {
        for (auto slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            const std::string folder = name.substr(0, slash + 1);
            if (written.insert(folder).second && !zip.folder(folder, folderTime, 0755))
                return false;
        }
        return true;
    };
    // The named folders stand among the files in name order.
    auto folder = folders.begin();
    const auto foldersBefore = [&](const std::string* name) {
        for (; folder != folders.end() && (!name || *folder + '/' < *name); ++folder)
            if (!foldersOf(*folder + '/')) return false;
        return true;
    };
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const GameFile& file = files[piece.file];
        if (piece.offset == 0) {
            if (!foldersBefore(&file.name) || !foldersOf(file.name) ||
                !zip.beginFile(file.name, archiveTime(file.mtime), file.mode, file.size))
                return failed("a header");
            crc = 0;
        }
        const Packed* packed = deflate.wait(i);
        if (!packed) return error = deflate.error(), false;
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, packed->crc, static_cast<z_off_t>(piece.length)));
        if (!zip.data(packed->data)) return failed("its data");
        deflate.written(i);
        if (piece.last && !zip.endFile(crc)) return failed("its data");
        if (progress) {
            const std::uint64_t now = packedBytes.load();
            progress->advance(now - shown);
            shown = now;
        }
    }
    if (!foldersBefore(nullptr) || !zip.finish()) return failed("its directory");
    deflate.stop();
    return output.commit(error);
}

}  // namespace publisher
