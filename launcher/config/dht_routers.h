// The DHT bootstrap routers an installation's operator chose, kept in
// launcher/dht_routers.cfg: one router a line, "HOST" or "HOST:PORT" ("[V6]:PORT" for an
// IPv6 address), the port 6881 when none is given; blank lines and lines that begin with
// "#" are skipped. A file with no router line names none: the session then finds DHT
// nodes only through its peers. Without the file the build's routers hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

inline constexpr wchar_t kDhtRoutersFile[] = L"launcher/dht_routers.cfg";

// The routers the text names as "host:port", in its order; empty when a line is not a
// router (a blank inside, a port that is not 1 to 65535, a bracket left open).
std::optional<std::vector<std::string>> parseDhtRouters(std::string_view text);

// The routers kept at `path`; empty when there is no file, silently, and when what is
// there is no such file (a folder, a FIFO, a link, which is never followed, more than
// 4 KiB, a line that is not a router), with `problem` saying why it was not used.
std::optional<std::vector<std::string>> readDhtRouters(const std::wstring& path,
                                                       std::string& problem);

}  // namespace config
