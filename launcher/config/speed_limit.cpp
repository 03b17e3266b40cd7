#include "launcher/config/speed_limit.h"

#include <charconv>

#include "platform/read_file.h"

namespace config {

namespace {

// Two 20-digit numbers, a blank and a line end; anything longer is not ours.
constexpr std::size_t kLongestFile = 64;

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SpeedLimit> parseSpeedLimit(std::string_view text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const auto download = number(text.substr(0, blank));
    const auto upload = number(text.substr(blank + 1));
    if (!download || !upload) return std::nullopt;
    return SpeedLimit{*download, *upload};
}

std::string renderSpeedLimit(const SpeedLimit& limit) {
    return std::to_string(limit.download) + " " + std::to_string(limit.upload) + "\n";
}

SpeedLimit readSpeedLimit(const std::wstring& path, std::string& problem) {
    problem.clear();
    platform::OpenOutcome outcome{};
    const std::optional<std::string> text = platform::readOwnFile(path, kLongestFile, outcome);
    if (outcome == platform::OpenOutcome::fileNotFound ||
        outcome == platform::OpenOutcome::pathNotFound)
        return {};
    if (outcome != platform::OpenOutcome::opened) {
        problem = "not a regular file";
    } else if (!text) {
        problem = "unreadable or longer than " + std::to_string(kLongestFile) + " bytes";
    } else if (const auto limit = parseSpeedLimit(*text)) {
        return *limit;
    } else {
        problem = "not two numbers on one line";
    }
    return {};
}

bool writeSpeedLimit(const std::wstring& path, const SpeedLimit& limit,
                     platform::WriteFailure* failure) {
    return platform::replaceFileContent(path, renderSpeedLimit(limit), failure);
}

}  // namespace config
