#include <iterator>

#include "launcher/transfer/torrent_session_config.h"
#include "settings/build_settings.h"

namespace transfer {

TorrentSessionConfig defaultTorrentSessionConfig() {
    TorrentSessionConfig config;
    config.dhtRouters.assign(std::begin(settings::kDhtRouters), std::end(settings::kDhtRouters));
    return config;
}

}  // namespace transfer
