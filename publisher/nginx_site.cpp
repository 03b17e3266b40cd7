#include "publisher/nginx_site.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace publisher {

namespace {

[[nodiscard]] bool readPort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

bool isHostName(const std::string& host) {
    return !host.empty() && host.front() != '-' && host.front() != '.' &&
           host.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789.-") == std::string::npos;
}

// A path inside a quoted nginx string: nginx reads "$" there as a variable and has no
// escape for it, so such a path is refused rather than quoted wrongly.
[[nodiscard]] bool quotedPath(const fs::path& path, std::string& quoted, std::string& error) {
    const std::string text = path.string();
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '$' || c == '{' || c == '}')
            return error = "nginx cannot be given the path " + text +
                           " (it holds a quote, backslash, \"$\", brace or control character)",
                   false;
    quoted = "\"" + text + "\"";
    return true;
}

constexpr char kShort[] = "add_header Cache-Control \"no-cache\" always;";
// Not `always`: a 404 for a step that is not there yet must not be kept for a year.
constexpr char kImmutable[] = "add_header Cache-Control \"public, max-age=31536000, immutable\";";

std::string serverBlock(const std::vector<std::string>& listen, const std::string& names,
                        const std::string& root, const std::string& tls) {
    std::ostringstream out;
    out << "server {\n";
    for (const auto& where : listen) out << "    listen " << where << ";\n";
    out << "    server_name " << names << ";\n"
        << "    root " << root << ";\n"
        << tls << "    default_type application/octet-stream;\n"
        << "    # Web seeds fetch pieces as byte ranges; a compressed body would not hold the\n"
        << "    # bytes the launcher counts and checks.\n"
        << "    max_ranges 64;\n"
        << "    gzip off;\n"
        << "    autoindex off;\n"
        << "    etag on;\n"
        << "    if_modified_since exact;\n"
        << "    server_tokens off;\n"
        << "\n"
        << "    # What a publisher's run writes under a temporary name until its last rename.\n"
        << "    location ~ \"/\\.[^/]*\\.(partial-[0-9]+|next)$\" {\n"
        << "        return 404;\n"
        << "    }\n"
        << "    # The repair copies of one version: a new version gets a folder of its own.\n"
        << "    location ~ \"^/pds/real_[0-9]+/\" {\n"
        << "        " << kImmutable << "\n"
        << "    }\n"
        << "    # Step archives and their torrents: a name never takes other bytes.\n"
        << "    location /pds/steps/ {\n"
        << "        " << kImmutable << "\n"
        << "    }\n"
        << "    location /pds/torrents/ {\n"
        << "        " << kImmutable << "\n"
        << "    }\n"
        << "    # The lists, the statement, the newest quarn.exe and Real (a link switched per\n"
        << "    # release) change with every release: a cache asks again each time.\n"
        << "    location / {\n"
        << "        " << kShort << "\n"
        << "    }\n"
        << "}\n";
    return out.str();
}

}  // namespace

bool parseServerAddress(const std::string& url, ServerAddress& address, std::string& error) {
    address = {};
    const auto bad = [&](const std::string& why) {
        error = "server address \"" + url + "\": " + why;
        return false;
    };
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        address.tls = true;
    } else {
        return bad("not an http:// or https:// address");
    }
    const std::size_t end = rest.find_first_of("/?#");
    // A lone "/" after the host names the root, as the launcher reads it.
    address.pathGiven = end != std::string::npos && rest.substr(end) != "/";
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos) return bad("a user name has no place in it");
    std::string portText;
    if (authority.rfind('[', 0) == 0) {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return bad("an IPv6 address without \"]\"");
        address.host = authority.substr(0, close + 1);
        const std::string inside = address.host.substr(1, address.host.size() - 2);
        if (inside.empty() ||
            inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return bad("not an IPv6 address in brackets");
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return bad("text after the address");
        if (!after.empty()) portText = after.substr(1);
        if (!after.empty() && portText.empty()) return bad("\":\" without a port");
    } else {
        const std::size_t colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return bad("\":\" without a port");
        }
        if (!isHostName(address.host)) return bad("no host name nginx can serve");
    }
    address.port = address.tls ? 443 : 80;
    if (!portText.empty() && !readPort(portText, address.port))
        return bad("the port must be a number from 1 to 65535");
    return true;
}

int standalonePort(const std::vector<std::string>& servers, int fallback) {
    ServerAddress address;
    std::string ignored;
    for (const auto& server : servers)
        if (parseServerAddress(server, address, ignored) && !address.tls) return address.port;
    return fallback;
}

bool checkListen(const std::string& listen, std::string& error) {
    error = "--listen takes PORT, ADDRESS:PORT or [IPV6]:PORT (a port from 1 to 65535)";
    int port = 0;
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return readPort(listen, port);
    const std::string host = listen.substr(0, colon);
    if (!readPort(listen.substr(colon + 1), port) || host.empty()) return false;
    if (host.front() == '[')
        return host.back() == ']' && host.size() > 2 &&
               host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    return host == "*" || isHostName(host);
}

bool renderNginxSite(const SiteOptions& options, std::string& site, std::string& error) {
    if (options.servers.empty()) return error = "no server address", false;
    if (options.tlsCert.has_value() != options.tlsKey.has_value())
        return error = "--tls-cert and --tls-key go together", false;
    const bool tlsGiven = options.tlsCert.has_value();
    // Port -> host names on it, in the servers' order.
    std::map<int, std::vector<std::string>> hosts;
    std::set<bool> schemes;
    for (const auto& server : options.servers) {
        ServerAddress address;
        if (!parseServerAddress(server, address, error)) return false;
        if (address.pathGiven)
            return error = "server address \"" + server +
                           "\" has a path: the site serves the tree at the root of its host",
                   false;
        schemes.insert(address.tls);
        auto& names = hosts[address.port];
        const std::string name = address.host;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (schemes.size() > 1)
        return error = "the server addresses mix http:// and https://: one site serves one of them",
               false;
    const bool https = *schemes.begin();
    // A redirect would not help: web seeds and launchers fetch the http:// addresses the
    // torrents and update.cfg name, and the lists they read say where to go next.
    if (tlsGiven && !https)
        return error =
                   "--tls-cert with http:// server addresses: players would still fetch them "
                   "over plain HTTP (publish the tree with https:// --server addresses)",
               false;
    if (https && !tlsGiven && options.listen.empty())
        return error =
                   "https:// server addresses need --tls-cert and --tls-key (or --listen "
                   "ADDRESS:PORT where a proxy in front of nginx ends TLS)",
               false;
    for (const auto& where : options.listen)
        if (!checkListen(where, error)) return false;

    std::string root, tls;
    if (!quotedPath(options.tree / "www", root, error)) return false;
    if (tlsGiven) {
        std::string cert, key;
        if (!quotedPath(*options.tlsCert, cert, error) || !quotedPath(*options.tlsKey, key, error))
            return false;
        tls = "    ssl_certificate " + cert + ";\n    ssl_certificate_key " + key +
              ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n";
    }
    // nginx 1.22 (Debian 12) turns HTTP/2 on per listen socket.
    const std::string flags = tlsGiven ? " ssl http2" : "";

    std::ostringstream out;
    out << "# nginx site for the release tree " << options.tree.string() << "\n"
        << "# (quarn-publish serve-config). Include it in nginx's http block, for example\n"
        << "# as /etc/nginx/sites-enabled/quarn.conf; nginx must be able to read the tree.\n";
    if (!options.listen.empty()) {
        std::vector<std::string> all;
        for (const auto& [port, list] : hosts)
            for (const auto& name : list)
                if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
        std::string names;
        for (const auto& name : all) names += (names.empty() ? "" : " ") + name;
        std::vector<std::string> listen;
        for (const auto& where : options.listen) listen.push_back(where + flags);
        out << "\n" << serverBlock(listen, names, root, tls);
    } else {
        for (const auto& [port, list] : hosts) {
            std::string names;
            for (const auto& name : list) names += (names.empty() ? "" : " ") + name;
            out << "\n" << serverBlock({std::to_string(port) + flags}, names, root, tls);
        }
    }
    site = out.str();
    return true;
}

}  // namespace publisher
