#include "launcher/config/url_info.h"

#include <charconv>

#include "launcher/common/strings.h"
#include "launcher/config/config_text.h"

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A value whose bytes are not valid text counts as missing: the empty default.
std::wstring text(const boost::property_tree::ptree& tree, const std::string& path) {
    return config::wideValue(tree, path).value_or(std::wstring());
}

}  // namespace

int iniInteger(const std::string& text, int fallback) {
    const std::string value = trimmed(text);
    const char* begin = value.data();
    const char* end = begin + value.size();
    if (begin != end && *begin == '+') {  // from_chars takes "-" but not "+"
        ++begin;
        if (begin != end && *begin == '-') return fallback;
    }
    int result = 0;
    const auto [stop, error] = std::from_chars(begin, end, result);
    return error == std::errc() && stop == end && begin != end ? result : fallback;
}

std::optional<std::vector<UpdateEntry>> readUrlInfo(const std::string& path) {
    const auto file = config::readIniFile(common::toWide(path));
    if (!file) return std::nullopt;
    const boost::property_tree::ptree& tree = *file;
    const int steps = iniInteger(tree.get<std::string>("updateinfo.updateindex", ""), 0);
    if (steps > kMaxUpdateSteps) return std::nullopt;

    std::vector<UpdateEntry> entries;
    entries.reserve(steps > 0 ? static_cast<std::size_t>(steps) : 0);
    for (int step = 1; step <= steps; ++step) {
        const std::string section = std::to_string(step) + ".";
        UpdateEntry entry;
        entry.version = iniInteger(tree.get<std::string>(section + "version", ""), 0);
        entry.torrenturl = text(tree, section + "torrenturl");
        entry.fileurl = text(tree, section + "fileurl");
        entry.subfileurl = text(tree, section + "subfileurl");
        entry.validation = text(tree, section + "validation");
        entries.push_back(std::move(entry));
    }
    return entries;
}
