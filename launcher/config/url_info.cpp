#include "launcher/config/url_info.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <charconv>

#include "launcher/common/strings.h"

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::wstring wideValue(const boost::property_tree::ptree& tree, const std::string& path) {
    return common::toWide(tree.get<std::string>(path, ""));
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
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::ini_parser::read_ini(path, tree);
    } catch (const boost::property_tree::ptree_error&) {
        return std::nullopt;
    }
    const int steps = iniInteger(tree.get<std::string>("updateinfo.updateindex", ""), 0);
    if (steps > kMaxUpdateSteps) return std::nullopt;

    std::vector<UpdateEntry> entries;
    entries.reserve(steps > 0 ? static_cast<std::size_t>(steps) : 0);
    for (int step = 1; step <= steps; ++step) {
        const std::string section = std::to_string(step) + ".";
        UpdateEntry entry;
        entry.version = iniInteger(tree.get<std::string>(section + "version", ""), 0);
        entry.torrenturl = wideValue(tree, section + "torrenturl");
        entry.fileurl = wideValue(tree, section + "fileurl");
        entry.subfileurl = wideValue(tree, section + "subfileurl");
        entry.validation = wideValue(tree, section + "validation");
        entries.push_back(std::move(entry));
    }
    return entries;
}
