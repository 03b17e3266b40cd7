// How the torrent engine stores its downloads: positioned reads and writes on files
// kept open, with the disk work and the piece hashing on a few threads of their own.
#pragma once

#include <cstdint>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/settings_pack.hpp>
#include <memory>

namespace transfer {

// For session_params::disk_io_constructor. Memory stays bounded whatever the size of a
// download (no mapping of the files; writes waiting for the disk are capped), and the
// session's own thread only hands work over and takes the results back.
std::unique_ptr<lt::disk_interface> torrentDiskIoConstructor(lt::io_context& context,
                                                             const lt::settings_interface& settings,
                                                             lt::counters& counters);

// How many bytes received but not yet written make peers and web seeds wait (high),
// and how few let them go on again (low).
struct TorrentWriteQueue {
    std::int64_t high = std::int64_t{8} << 20;
    std::int64_t low = std::int64_t{4} << 20;
};

// The same with a given number of worker threads and write queue.
std::unique_ptr<lt::disk_interface> makeTorrentDiskIo(lt::io_context& context, int workers,
                                                      TorrentWriteQueue queue = {});

}  // namespace transfer
