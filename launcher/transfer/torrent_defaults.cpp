#include <iterator>

#include "launcher/transfer/torrent_session_config.h"

namespace {

// The DHT bootstrap routers of this build; the one place they are named.
const char* const kDhtRouters[] = {"router1.invalid", "router2.invalid", "router3.invalid"};

}  // namespace

TorrentSessionConfig defaultTorrentSessionConfig() {
    TorrentSessionConfig config;
    config.dhtRouters.assign(std::begin(kDhtRouters), std::end(kDhtRouters));
    return config;
}
