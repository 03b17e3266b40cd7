// One update step as the URL information lists it.
#pragma once

#include <string>

namespace config {

struct UpdateEntry {
    int version = 0;          // game data version reached by applying this step
    std::wstring torrenturl;  // .torrent path below the download base
    std::wstring fileurl;     // the step archive's path (web seed, local archive name)
    std::wstring subfileurl;  // carried along; nothing reads it
    std::wstring validation;  // check value of the archive (Base64 of RSA-OAEP)
};

}  // namespace config
