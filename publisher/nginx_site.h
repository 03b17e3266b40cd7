// The nginx site that serves a release tree to players on the hosts of its server
// addresses: `server` blocks for the http context of an installed nginx (a file in
// sites-enabled/ or conf.d/), with the headers a CDN in front of it needs.
//
// Caching follows how each file changes:
//   Update/Files/pure/*, Update/Files_2/pure/*, pds/Real/*, anything else: no-cache (a CDN
//       asks the origin again every time): the lists change with every release and a
//       cached old one would contradict the new statement; Real is a link switched per
//       release.
//   pds/steps/*, pds/torrents/*, pds/real_NNNN/*: immutable for a year: a name there never
//       takes other bytes.
// Byte ranges (web seeds fetch pieces as ranges), ETag and Last-Modified stay on, gzip
// off (the launcher counts bytes), no directory listings, and the writers' temporary
// files (".NAME.partial-N", ".quarn.exe.next") are never served.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publisher {

// An http:// or https:// server address, split. The host is a DNS name, an IPv4 address
// or a bracketed IPv6 address; the port is the scheme's when not written.
struct ServerAddress {
    bool tls = false;  // https
    std::string host;  // as written in the address, brackets kept
    int port = 0;
    bool pathGiven = false;  // something after the host and port
};

// False with a reason for anything else (user names, paths, characters nginx would read
// as syntax).
[[nodiscard]] bool parseServerAddress(const std::string& url, ServerAddress& address,
                                      std::string& error);

// The loopback port of a new tree's standalone nginx.conf when --port is not given: the
// port of the first plain http:// server address, so that the tree's own configuration
// answers where its web seeds point; `fallback` without one.
int standalonePort(const std::vector<std::string>& servers, int fallback);

struct SiteOptions {
    std::filesystem::path tree;        // absolute
    std::vector<std::string> servers;  // at least one, all http:// or all https://
    // "ADDR:PORT" or "PORT", one listen line each; none: every IPv4 address on each
    // server's port.
    std::vector<std::string> listen;
    std::optional<std::filesystem::path> tlsCert;  // absolute; with tlsKey
    std::optional<std::filesystem::path> tlsKey;
};

// Checks `--listen` (PORT, ADDR:PORT, [IPV6]:PORT). False with a reason.
[[nodiscard]] bool checkListen(const std::string& listen, std::string& error);

// The site's text. False with a reason that is a usage error: servers of both schemes,
// https without a certificate (unless `listen` says that TLS ends before nginx), a
// certificate for plain http servers, a path nginx could not read as a string.
[[nodiscard]] bool renderNginxSite(const SiteOptions& options, std::string& site,
                                   std::string& error);

}  // namespace publisher
