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

    static constexpr int kDhtRouterPort = settings::kDhtRouterPort;
};

// The launcher's build: its DHT routers, each on kDhtRouterPort, and the ports 6881 to 6890.
TorrentSessionConfig defaultTorrentSessionConfig();

}  // namespace transfer
