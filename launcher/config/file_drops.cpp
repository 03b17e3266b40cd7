#include "launcher/config/file_drops.h"

#include <algorithm>
#include <charconv>

namespace config::drops {

namespace {

constexpr std::string_view kHeader = "quarn file drops 1";

bool before(const Drop& a, const Drop& b) {
    if (a.version != b.version) return a.version < b.version;
    return a.path < b.path;  // std::string compares as unsigned bytes
}

std::optional<int> version(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.front() < '1' || text.front() > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool usablePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathSize ||
        path.find_first_of(std::string_view("\\:\n\r\0", 5)) != std::string_view::npos)
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string renderText(std::vector<Drop> drops) {
    std::sort(drops.begin(), drops.end(), before);
    std::string text = std::string(kHeader) + "\n";
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const Drop& drop = drops[i];
        if (drop.version < 1 || !usablePath(drop.path) || (i > 0 && drops[i - 1] == drop))
            return {};
        text += "drop " + std::to_string(drop.version) + " " + drop.path + "\n";
    }
    return text;
}

std::optional<std::vector<Drop>> parse(std::string_view text, std::string& problem) {
    const auto refuse = [&](std::size_t line, std::string why) -> std::optional<std::vector<Drop>> {
        problem = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    if (text.size() > kMaxSize) {
        problem = "larger than " + std::to_string(kMaxSize) + " bytes";
        return std::nullopt;
    }
    std::vector<Drop> drops;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return refuse(number, "it does not end in a line break");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            if (line != kHeader) return refuse(number, "not a list of dropped files");
            continue;
        }
        if (line.substr(0, 5) != "drop ") return refuse(number, "not a drop line");
        std::string_view rest = line.substr(5);
        const std::size_t blank = rest.find(' ');
        const std::optional<int> at =
            blank == std::string_view::npos ? std::nullopt : version(rest.substr(0, blank));
        if (!at) return refuse(number, "no version");
        Drop drop{*at, std::string(rest.substr(blank + 1))};
        if (!usablePath(drop.path))
            return refuse(number, "a path that names no file below the installation");
        if (!drops.empty() && !before(drops.back(), drop))
            return refuse(number, "out of order or twice");
        drops.push_back(std::move(drop));
    }
    if (number == 0) {
        problem = "empty";
        return std::nullopt;
    }
    return drops;
}

}  // namespace config::drops
