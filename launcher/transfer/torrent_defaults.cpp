#include <string>

#include "launcher/transfer/torrent_session_config.h"
#include "settings/build_settings.h"

namespace transfer {

TorrentSessionConfig defaultTorrentSessionConfig() {
    TorrentSessionConfig config;
    for (const char* host : settings::kDhtRouters)
        config.dhtRouters.push_back(std::string(host) + ":" +
                                    std::to_string(TorrentSessionConfig::kDhtRouterPort));
    return config;
}

}  // namespace transfer
