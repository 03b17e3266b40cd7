#include "launcher/transfer/torrent_disk_io.h"

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session_handle.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/transfer/torrent_disk_storage.h"
#include "launcher/transfer/torrent_disk_workers.h"

namespace transfer {

namespace {

constexpr int kBlockSize = lt::default_block_size;  // 16 KiB
constexpr int kMaxWorkers = 4;
// Pieces are hashed through a buffer of this size, not held whole.
constexpr int kHashChunk = 16 * kBlockSize;

class TorrentDiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface {
public:
    TorrentDiskIo(lt::io_context& context, int workers, TorrentWriteQueue queue)
        : context_(context), workers_(workers), queueLimits_(queue) {}
    ~TorrentDiskIo() override { workers_.stop(); }

    lt::storage_holder new_torrent(const lt::storage_params& params,
                                   const std::shared_ptr<void>& torrent) override {
        auto storage = std::make_shared<TorrentDiskStorage>(params, torrent);
        std::lock_guard lock(storagesMutex_);
        auto free = std::find(storages_.begin(), storages_.end(), nullptr);
        if (free == storages_.end()) free = storages_.insert(storages_.end(), nullptr);
        *free = std::move(storage);
        return {lt::storage_index_t(static_cast<std::uint32_t>(free - storages_.begin())), *this};
    }

    void remove_torrent(lt::storage_index_t index) override {
        std::lock_guard lock(storagesMutex_);
        // Jobs still queued hold the storage until they have run.
        storages_[static_cast<std::size_t>(static_cast<std::uint32_t>(index))].reset();
    }

    void async_read(lt::storage_index_t index, const lt::peer_request& request,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t) override {
        workers_.post(key(index, request.piece), [this, storage = storageAt(index), request,
                                                  handler = std::move(handler)]() mutable {
            char* buffer = new char[static_cast<std::size_t>(request.length)];
            lt::storage_error error;
            storage->read(request.piece, request.start, buffer, request.length, error);
            lt::disk_buffer_holder holder(*this, buffer, request.length);
            if (error) holder.reset();
            complete([handler = std::move(handler), holder = std::move(holder), error]() mutable {
                handler(std::move(holder), error);
            });
        });
    }

    bool async_write(lt::storage_index_t index, const lt::peer_request& request, const char* data,
                     std::shared_ptr<lt::disk_observer> observer,
                     std::function<void(const lt::storage_error&)> handler,
                     lt::disk_job_flags_t) override {
        // The caller's buffer is its own again when this returns.
        std::shared_ptr<char[]> copy(new char[static_cast<std::size_t>(request.length)]);
        std::copy_n(data, request.length, copy.get());
        const bool full = queueWrite(request.length, std::move(observer));
        workers_.post(key(index, request.piece), [this, storage = storageAt(index), request, copy,
                                                  handler = std::move(handler)]() mutable {
            lt::storage_error error;
            storage->write(request.piece, request.start, copy.get(), request.length, error);
            copy.reset();
            writeDone(request.length);
            complete([handler = std::move(handler), error] { handler(error); });
        });
        return full;
    }

    void async_hash(
        lt::storage_index_t index, lt::piece_index_t piece, lt::span<lt::sha256_hash> blocks,
        lt::disk_job_flags_t flags,
        std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
            handler) override {
        workers_.post(key(index, piece), [this, storage = storageAt(index), piece, blocks, flags,
                                          handler = std::move(handler)]() mutable {
            lt::storage_error error;
            const lt::sha1_hash hash = hashPiece(*storage, piece, blocks, flags, error);
            complete([handler = std::move(handler), piece, hash, error] {
                handler(piece, hash, error);
            });
        });
    }

    void async_hash2(
        lt::storage_index_t index, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
        std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
            handler) override {
        workers_.post(key(index, piece), [this, storage = storageAt(index), piece, offset,
                                          handler = std::move(handler)]() mutable {
            const int size = std::min(kBlockSize, storage->files().piece_size2(piece) - offset);
            std::vector<char> block(static_cast<std::size_t>(std::max(size, 0)));
            lt::storage_error error;
            lt::sha256_hash hash;
            if (storage->read(piece, offset, block.data(), size, error)) {
                hash = lt::hasher256(block.data(), size).final();
            }
            complete([handler = std::move(handler), piece, hash, error] {
                handler(piece, hash, error);
            });
        });
    }

    // The launcher keeps each download where it was saved; moving is refused rather than
    // half done.
    void async_move_storage(
        lt::storage_index_t, std::string path, lt::move_flags_t,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler)
        override {
        const lt::storage_error error(
            lt::error_code(static_cast<int>(std::errc::operation_not_supported),
                           lt::generic_category()),
            lt::operation_t::file_rename);
        complete([handler = std::move(handler), path = std::move(path), error] {
            handler(lt::status_t::fatal_disk_error, path, error);
        });
    }

    void async_release_files(lt::storage_index_t index, std::function<void()> handler) override {
        workers_.fence([this, storage = storageAt(index), handler = std::move(handler)]() mutable {
            storage->closeAll();
            if (handler) complete(std::move(handler));
        });
    }

    void async_check_files(
        lt::storage_index_t index, const lt::add_torrent_params*,
        lt::aux::vector<std::string, lt::file_index_t>,
        std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
        // Files already there (a run cut short) are hashed piece by piece by the library
        // to learn what they hold; with none there, nothing is.
        workers_.fence([this, storage = storageAt(index), handler = std::move(handler)]() mutable {
            const lt::status_t status =
                storage->anyFileThere() ? lt::status_t::need_full_check : lt::status_t::no_error;
            complete([handler = std::move(handler), status] { handler(status, {}); });
        });
    }

    void async_stop_torrent(lt::storage_index_t index, std::function<void()> handler) override {
        async_release_files(index, std::move(handler));
    }

    void async_rename_file(
        lt::storage_index_t index, lt::file_index_t file, std::string name,
        std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler)
        override {
        workers_.fence([this, storage = storageAt(index), file, name = std::move(name),
                        handler = std::move(handler)]() mutable {
            lt::storage_error error;
            storage->rename(file, name, error);
            complete([handler = std::move(handler), name = std::move(name), file, error] {
                handler(name, file, error);
            });
        });
    }

    void async_delete_files(lt::storage_index_t index, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override {
        workers_.fence(
            [this, storage = storageAt(index), options, handler = std::move(handler)]() mutable {
                lt::storage_error error;
                if (options & lt::session_handle::delete_files) {
                    storage->removeAll(error);
                } else {
                    storage->closeAll();
                }
                complete([handler = std::move(handler), error] { handler(error); });
            });
    }

    // Every file is stored whatever its priority; nothing needs to move for a change.
    void async_set_file_priority(
        lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        complete([handler = std::move(handler), priorities = std::move(priorities)]() mutable {
            handler({}, std::move(priorities));
        });
    }

    // Nothing of a piece is held back in memory, so there is nothing to drop.
    void async_clear_piece(lt::storage_index_t, lt::piece_index_t piece,
                           std::function<void(lt::piece_index_t)> handler) override {
        complete([handler = std::move(handler), piece] { handler(piece); });
    }

    void update_stats_counters(lt::counters&) const override {}
    std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }
    void abort(bool) override { workers_.stop(); }
    void submit_jobs() override {}
    void settings_updated() override {}

    void free_disk_buffer(char* buffer) override { delete[] buffer; }

private:
    std::shared_ptr<TorrentDiskStorage> storageAt(lt::storage_index_t index) {
        std::lock_guard lock(storagesMutex_);
        return storages_[static_cast<std::size_t>(static_cast<std::uint32_t>(index))];
    }

    // A piece's jobs share a thread, so its hash comes after its writes.
    static std::size_t key(lt::storage_index_t index, lt::piece_index_t piece) {
        return static_cast<std::size_t>(static_cast<int>(piece)) +
               static_cast<std::size_t>(index) * 7919;
    }

    // Completion handlers run on the session's thread.
    template <typename Handler>
    void complete(Handler&& handler) {
        boost::asio::post(context_, std::forward<Handler>(handler));
    }

    // Whether the write queue is full once `size` more bytes wait in it; the observer is
    // told on the session's thread when it has room again.
    bool queueWrite(int size, std::shared_ptr<lt::disk_observer> observer) {
        std::lock_guard lock(queueMutex_);
        queuedBytes_ += size;
        if (queuedBytes_ < queueLimits_.high) return false;
        if (observer) waiting_.push_back(std::move(observer));
        return true;
    }

    void writeDone(int size) {
        std::vector<std::shared_ptr<lt::disk_observer>> ready;
        {
            std::lock_guard lock(queueMutex_);
            queuedBytes_ -= size;
            if (queuedBytes_ <= queueLimits_.low) ready.swap(waiting_);
        }
        if (ready.empty()) return;
        complete([ready = std::move(ready)] {
            for (const auto& observer : ready) observer->on_disk();
        });
    }

    // The piece's SHA-1 (when the torrent has v1 hashes) and its blocks' SHA-256 (when
    // `blocks` asks for them), read through a buffer of fixed size.
    static lt::sha1_hash hashPiece(TorrentDiskStorage& storage, lt::piece_index_t piece,
                                   lt::span<lt::sha256_hash> blocks, lt::disk_job_flags_t flags,
                                   lt::storage_error& error) {
        const bool v1 = bool(flags & lt::disk_interface::v1_hash);
        const int size =
            v1 ? storage.files().piece_size(piece) : storage.files().piece_size2(piece);
        const int size2 = blocks.empty() ? 0 : storage.files().piece_size2(piece);
        // Trivially destructible: under mingw-w64 a thread-local object's destructor may
        // run after its emulated-TLS storage was freed at the thread's end (a crash as
        // a disk thread ends). 64-byte aligned, as the kernel copies fastest into.
        alignas(64) thread_local std::array<char, kHashChunk> buffer;
        lt::hasher sha1;
        int block = 0;
        for (int offset = 0; offset < std::max(size, size2); offset += kHashChunk) {
            const int length = std::min(kHashChunk, std::max(size, size2) - offset);
            if (!storage.read(piece, offset, buffer.data(), length, error)) return {};
            if (v1) sha1.update(buffer.data(), std::min(length, size - offset));
            for (int at = 0;
                 at < length && block < static_cast<int>(blocks.size()) && offset + at < size2;
                 at += kBlockSize, ++block) {
                const int blockLength = std::min({kBlockSize, length - at, size2 - offset - at});
                blocks[block] = lt::hasher256(buffer.data() + at, blockLength).final();
            }
        }
        return v1 ? sha1.final() : lt::sha1_hash();
    }

    lt::io_context& context_;
    TorrentDiskWorkers workers_;
    std::mutex storagesMutex_;
    std::vector<std::shared_ptr<TorrentDiskStorage>> storages_;
    const TorrentWriteQueue queueLimits_;
    std::mutex queueMutex_;
    std::int64_t queuedBytes_ = 0;
    std::vector<std::shared_ptr<lt::disk_observer>> waiting_;
};

}  // namespace

std::unique_ptr<lt::disk_interface> torrentDiskIoConstructor(lt::io_context& context,
                                                             const lt::settings_interface& settings,
                                                             lt::counters&) {
    const int threads = settings.get_int(lt::settings_pack::aio_threads);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return makeTorrentDiskIo(context, std::clamp(std::min(threads, cores), 1, kMaxWorkers));
}

std::unique_ptr<lt::disk_interface> makeTorrentDiskIo(lt::io_context& context, int workers,
                                                      TorrentWriteQueue queue) {
    return std::make_unique<TorrentDiskIo>(context, workers, queue);
}

}  // namespace transfer
