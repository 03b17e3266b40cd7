// The files of one torrent on disk, as the engine's disk workers read and write them.
#pragma once

#include <cstdint>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/storage_defs.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/positioned_file.h"

namespace transfer {

// Files are opened when first needed and kept open until closeAll, rather than opened
// and closed again for every 16 KiB block. Reads and writes may run on several threads
// at once; closeAll, rename and remove run only while no other job of the torrent does.
class TorrentDiskStorage {
public:
    TorrentDiskStorage(const lt::storage_params& params, std::shared_ptr<void> owner);

    // Reads `size` bytes at `offset` of `piece` into `buffer`, across file ends; the
    // torrent's padding reads as zeros. False with `error` set when a file cannot be
    // opened or read, or ends before the bytes asked for.
    bool read(lt::piece_index_t piece, int offset, char* buffer, int size,
              lt::storage_error& error);
    // Writes them, creating files and their directories as needed; padding is skipped.
    bool write(lt::piece_index_t piece, int offset, const char* buffer, int size,
               lt::storage_error& error);

    // Whether any of the torrent's files is on disk already (what a run cut short left).
    bool anyFileThere() const;
    void closeAll();
    bool rename(lt::file_index_t file, const std::string& name, lt::storage_error& error);
    bool removeAll(lt::storage_error& error);

    const lt::file_storage& files() const { return files_; }

private:
    struct OpenFile {
        std::shared_ptr<const platform::PositionedFile> file;
        bool writable = false;
    };

    std::string pathOf(lt::file_index_t file) const;
    std::shared_ptr<const platform::PositionedFile> open(lt::file_index_t file, bool write,
                                                         lt::storage_error& error);

    const lt::file_storage& files_;  // owned by the torrent, which owner_ keeps alive
    std::shared_ptr<void> owner_;
    std::string savePath_;
    std::vector<std::string> renamed_;  // a file's own path, when it was given one

    std::mutex mutex_;  // guards open_ and renamed_
    std::vector<OpenFile> open_;
};

}  // namespace transfer
