// What the BitTorrent session is built with beyond its fixed settings.
#pragma once

#include <string>
#include <vector>

#include "settings/build_settings.h"

namespace transfer {

struct TorrentSessionConfig {
    // Host names of the DHT bootstrap routers; each is contacted on kDhtRouterPort.
    std::vector<std::string> dhtRouters;
    // The session listens on the first free port of listenPort .. listenPort + portRetries,
    // on all interfaces. When every one is taken it still works through the connections
    // it makes itself.
    int listenPort = 6881;
    int portRetries = 9;

    static constexpr int kDhtRouterPort = settings::kDhtRouterPort;
};

// The launcher's build: its DHT routers and the ports 6881 to 6890.
TorrentSessionConfig defaultTorrentSessionConfig();

}  // namespace transfer
