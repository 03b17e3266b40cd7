#include "launcher/config/dht_routers.h"

#include <charconv>

#include "platform/read_file.h"

namespace config {

namespace {

constexpr std::size_t kLongestFile = 4096;
constexpr char kDefaultPort[] = "6881";

bool validPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

bool validHost(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

// "host:port" of one line, empty when it is none.
std::optional<std::string> router(std::string_view line) {
    if (line.starts_with('[')) {
        const auto close = line.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        const std::string_view address = line.substr(1, close - 1);
        if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
        std::string_view rest = line.substr(close + 1);
        if (rest.empty()) return std::string(line) + ":" + kDefaultPort;
        if (!rest.starts_with(':') || !validPort(rest.substr(1))) return std::nullopt;
        return std::string(line);
    }
    const auto colon = line.find(':');
    const std::string_view host = line.substr(0, colon);
    if (!validHost(host)) return std::nullopt;
    if (colon == std::string_view::npos) return std::string(host) + ":" + kDefaultPort;
    if (!validPort(line.substr(colon + 1))) return std::nullopt;
    return std::string(line);
}

}  // namespace

std::optional<std::vector<std::string>> parseDhtRouters(std::string_view text) {
    std::vector<std::string> routers;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        const std::optional<std::string> one = router(line);
        if (!one) return std::nullopt;
        routers.push_back(*one);
    }
    return routers;
}

std::optional<std::vector<std::string>> readDhtRouters(const std::wstring& path,
                                                       std::string& problem) {
    problem.clear();
    platform::OpenOutcome outcome{};
    const std::optional<std::string> text = platform::readOwnFile(path, kLongestFile, outcome);
    if (outcome == platform::OpenOutcome::fileNotFound ||
        outcome == platform::OpenOutcome::pathNotFound)
        return std::nullopt;
    if (outcome != platform::OpenOutcome::opened) {
        problem = "not a regular file";
    } else if (!text) {
        problem = "unreadable or longer than " + std::to_string(kLongestFile) + " bytes";
    } else if (auto routers = parseDhtRouters(*text)) {
        return routers;
    } else {
        problem = "a line is not HOST or HOST:PORT";
    }
    return std::nullopt;
}

}  // namespace config
