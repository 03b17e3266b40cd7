/*
 * Turns a block of a torrent, given as a piece and an offset, into reads and writes on the files
 * it covers. read and write let the library split the block into slices, one file each, and take a
 * handle from open for every slice that is not padding. open keeps one handle per file for later
 * calls. The first slice that fails ends the call, with its file and the operation recorded in the
 * storage_error. The mutex covers looking up, opening and replacing handles, while the transfers
 * themselves run without it.
 */
#include "launcher/transfer/torrent_disk_storage.h"

#include <boost/asio/error.hpp>
#include <cstring>
#include <system_error>

namespace transfer {

namespace {

lt::error_code libraryError(const std::error_code& error) {
    // The platform reports the system's own error numbers in the generic category,
    // which the library's is the same as.
    return lt::error_code(error.value(), lt::generic_category());
}

void fail(lt::storage_error& error, const std::error_code& reason, lt::file_index_t file,
          lt::operation_t operation) {
    error.ec = libraryError(reason);
    error.file(file);
    error.operation = operation;
}

}  // namespace

TorrentDiskStorage::TorrentDiskStorage(const lt::storage_params& params,
                                       std::shared_ptr<void> owner)
    : files_(params.files), owner_(std::move(owner)), savePath_(params.path) {
    const auto count = static_cast<std::size_t>(files_.num_files());
    // Both vectors get one entry per file, padding included, so a file index is also the position
    // in them. An empty string in renamed_ means the file keeps the torrent's own path.
    renamed_.resize(count);
    open_.resize(count);
    if (params.mapped_files) {
        for (const lt::file_index_t file : files_.file_range()) {
            renamed_[static_cast<std::size_t>(static_cast<int>(file))] =
                params.mapped_files->file_path(file);
        }
    }
}

// Takes no lock itself, because open and rename call it with mutex_ already held and that mutex is
// not recursive. With a save path of /d, the own path x/a gives /d/x/a, while /y/a is used as it
// stands.
std::string TorrentDiskStorage::pathOf(lt::file_index_t file) const {
    const std::string& own = renamed_[static_cast<std::size_t>(static_cast<int>(file))];
    if (own.empty()) return files_.file_path(file, savePath_);
    return own.front() == '/' ? own : savePath_ + '/' + own;
}

std::shared_ptr<const platform::PositionedFile> TorrentDiskStorage::open(lt::file_index_t file,
                                                                         bool write,
                                                                         lt::storage_error& error) {
    // Held while the file is opened as well, so two threads that need the same file don't both
    // open it and replace each other's handle.
    std::lock_guard lock(mutex_);
    OpenFile& slot = open_[static_cast<std::size_t>(static_cast<int>(file))];
    // A writable handle also serves reads. One opened for reading only is opened again at the
    // first write.
    if (slot.file && (slot.writable || !write)) return slot.file;
    const std::string path = pathOf(file);
    std::error_code reason;
    // Only a write creates directories; a read of a missing file leaves the disk as it was and
    // fails at the open below.
    if (write && !platform::makeParentDirectories(path, reason)) {
        fail(error, reason, file, lt::operation_t::mkdir);
        return nullptr;
    }
    using Access = platform::PositionedFile::Access;
    auto opened =
        platform::PositionedFile::open(path, write ? Access::readWrite : Access::read, reason);
    if (!opened.isOpen()) {
        fail(error, reason, file, lt::operation_t::file_open);
        return nullptr;
    }
    // A file opened for reading is replaced, not closed under a reader still using it.
    slot.file = std::make_shared<const platform::PositionedFile>(std::move(opened));
    slot.writable = write;
    return slot.file;
}

bool TorrentDiskStorage::read(lt::piece_index_t piece, int offset, char* buffer, int size,
                              lt::storage_error& error) {
    // With pieces of 32768 bytes and a first file of 40000, reading 16384 bytes at the start of
    // piece 1 gives two slices: 7232 bytes at offset 32768 of the first file, then 9152 at offset
    // 0 of the next.
    for (const lt::file_slice& slice : files_.map_block(piece, offset, size)) {
        const auto length = static_cast<std::size_t>(slice.size);
        if (files_.pad_file_at(slice.file_index)) {
            std::memset(buffer, 0, length);
        } else {
            const auto file = open(slice.file_index, false, error);
            if (!file) return false;
            std::error_code reason;
            const auto got =
                file->readAt(buffer, length, static_cast<std::uint64_t>(slice.offset), reason);
            if (got < 0) {
                fail(error, reason, slice.file_index, lt::operation_t::file_read);
                return false;
            }
            // The end-of-file code belongs to Boost.Asio's own category, so it is assigned
            // directly; fail would carry its number over into the generic category, where it means
            // something else.
            if (static_cast<std::size_t>(got) != length) {
                // A file shorter than the torrent says (what a run cut short left): the
                // library's check skips the rest of such a file when told it ended.
                error.ec = boost::asio::error::eof;
                error.file(slice.file_index);
                error.operation = lt::operation_t::file_read;
                return false;
            }
        }
        buffer += length;
    }
    return true;
}

// Slices written before the failing one stay on disk, so a false result can leave the block partly
// stored.
bool TorrentDiskStorage::write(lt::piece_index_t piece, int offset, const char* buffer, int size,
                               lt::storage_error& error) {
    for (const lt::file_slice& slice : files_.map_block(piece, offset, size)) {
        const auto length = static_cast<std::size_t>(slice.size);
        if (!files_.pad_file_at(slice.file_index)) {
            const auto file = open(slice.file_index, true, error);
            if (!file) return false;
            std::error_code reason;
            if (!file->writeAt(buffer, length, static_cast<std::uint64_t>(slice.offset), reason)) {
                fail(error, reason, slice.file_index, lt::operation_t::file_write);
                return false;
            }
        }
        // Moves on past padding too: the block carries those bytes although they are not stored,
        // and the next slice's data follows them.
        buffer += length;
    }
    return true;
}

bool TorrentDiskStorage::anyFileThere() const {
    for (const lt::file_index_t file : files_.file_range()) {
        if (!files_.pad_file_at(file) && platform::regularFileSize(pathOf(file))) return true;
    }
    return false;
}

void TorrentDiskStorage::closeAll() {
    std::lock_guard lock(mutex_);
    // Drops only this object's reference. A handle that open has already given out stays open
    // until its holder lets go of it.
    for (OpenFile& slot : open_) slot = {};
}

bool TorrentDiskStorage::rename(lt::file_index_t file, const std::string& name,
                                lt::storage_error& error) {
    std::lock_guard lock(mutex_);
    const auto index = static_cast<std::size_t>(static_cast<int>(file));
    const std::string from = pathOf(file);
    const std::string before = renamed_[index];
    // Set before the move so that pathOf builds the target by the same rules as the later opens; a
    // failure puts the old value back.
    renamed_[index] = name;
    const std::string to = pathOf(file);
    std::error_code reason;
    // The next open has to go by the new path, so the cached handle is dropped. After a failed
    // rename the file is simply opened again when needed.
    open_[index] = {};
    // A file not on disk yet has nothing to move: the new name is kept and a later write creates
    // the file there.
    if (platform::regularFileSize(from) &&
        !(platform::makeParentDirectories(to, reason) && platform::renameFile(from, to, reason))) {
        renamed_[index] = before;
        fail(error, reason, file, lt::operation_t::file_rename);
        return false;
    }
    return true;
}

bool TorrentDiskStorage::removeAll(lt::storage_error& error) {
    // Otherwise a later write could reuse a cached handle to a file that no longer has a name.
    closeAll();
    for (const lt::file_index_t file : files_.file_range()) {
        if (files_.pad_file_at(file)) continue;
        std::error_code reason;
        // The first failure ends the loop, so the files after it are left in place.
        if (!platform::removeRegularFile(pathOf(file), reason)) {
            fail(error, reason, file, lt::operation_t::file_remove);
            return false;
        }
    }
    return true;
}

}  // namespace transfer
