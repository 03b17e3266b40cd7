#include "launcher/transfer/torrent_file.h"

#include <optional>
#include <system_error>

#include "launcher/common/strings.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace transfer {

namespace lt = libtorrent;

std::shared_ptr<lt::torrent_info> loadTorrentFile(const std::string& path, lt::error_code& error) {
    error.clear();
    // The library's own bound for a torrent it loads from a file.
    const auto limit = static_cast<std::size_t>(lt::load_torrent_limits{}.max_buffer_size);
    const std::wstring wide = path.empty() ? std::wstring() : common::toWide(path);
    const std::optional<std::string> bytes = platform::readWholeFile(wide, limit);
    if (!bytes) {
        const platform::OpenOutcome outcome = platform::probeOpen(wide);
        const bool missing = outcome == platform::OpenOutcome::fileNotFound ||
                             outcome == platform::OpenOutcome::pathNotFound;
        error.assign(static_cast<int>(missing ? std::errc::no_such_file_or_directory
                                              : std::errc::permission_denied),
                     lt::generic_category());
        return nullptr;
    }
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes->data(), static_cast<std::ptrdiff_t>(bytes->size())), error,
        lt::from_span);
    if (error) return nullptr;
    return info;
}

}  // namespace transfer
