// What the BitTorrent session is built with beyond its fixed settings.
#pragma once

#include <string>
#include <vector>

#include "settings/build_settings.h"

namespace transfer {

struct TorrentSessionConfig {
    // The DHT bootstrap routers, "host:port" each; none leaves the session to find DHT
    // nodes through its peers.
    std::vector<std::string> dhtRouters;
    // The session listens on the first free port of listenPort .. listenPort + portRetries,
    // on all interfaces. When every one is taken it still works through the connections
    // it makes itself.
    int listenPort = 6881;
    int portRetries = 9;

    // The update server is the seed of last resort: a downloading torrent's web seeds rest
    // while its BitTorrent peers deliver at least this many bytes a second (two polls in a
    // row), and are asked again after three polls below it; 0 keeps them always on.
    int peerRateToRestWebSeeds = 256 * 1024;
    // An installed step's archive is shared until the launcher exits, for at most this
    // many seconds or until it has sent this many times its size, then removed.
    int shareSeconds = 3600;
    int shareUploadFactor = 4;

    static constexpr int kDhtRouterPort = settings::kDhtRouterPort;
};

// The launcher's build: its DHT routers, each on kDhtRouterPort, and the ports 6881 to 6890.
TorrentSessionConfig defaultTorrentSessionConfig();

}  // namespace transfer
