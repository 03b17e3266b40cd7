#include "publisher/served_drops.h"

#include <algorithm>
#include <cctype>

#include "publisher/file_text.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

std::string folded(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return name;
}

bool fileAbove(const std::set<std::string>& names, const std::string& name) {
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (names.count(name.substr(0, slash))) return true;
    return false;
}

bool holdsBelow(const std::set<std::string>& names, const std::string& name) {
    const std::string prefix = name + '/';
    const auto next = names.lower_bound(prefix);
    return next != names.end() && next->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool readServedDrops(const fs::path& root, const std::set<int>& listed,
                     std::vector<config::drops::Drop>& drops, std::string& error) {
    drops.clear();
    const fs::path path = root / kFileDropsPath;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return true;
    std::string text, problem;
    if (!readRegularFile(path, text)) return error = "cannot read " + path.string(), false;
    auto served = config::drops::parse(text, problem);
    if (!served) return error = path.string() + " cannot be read: " + problem, false;
    for (auto& drop : *served)
        if (listed.count(drop.version)) drops.push_back(std::move(drop));
    return true;
}

std::vector<config::drops::Drop> dropsOfStep(int version, const std::vector<std::string>& before,
                                             const std::set<std::string>& after) {
    std::set<std::string> afterFolded;
    for (const auto& name : after) afterFolded.insert(folded(name));
    std::vector<config::drops::Drop> drops;
    for (const auto& name : before) {
        if (after.count(name) || afterFolded.count(folded(name)) || fileAbove(after, name) ||
            holdsBelow(after, name))
            continue;
        drops.push_back({version, name});
    }
    return drops;
}

}  // namespace publisher
