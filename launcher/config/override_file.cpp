#include "launcher/config/override_file.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <optional>
#include <sstream>

#include "launcher/common/paths.h"
#include "launcher/config/config_text.h"

namespace {

namespace pt = boost::property_tree;

// Missing, unreadable or not strictly valid INI (a line without "=", a duplicate
// section or key, an unmatched "[" ...): no overrides at all.
std::optional<pt::wptree> readOverrideFile() {
    // The doubled slash is how the file has always been named; it is harmless.
    const auto text = config::readWideText(common::absolutePath(L"/data/internal.txt"));
    if (!text) return std::nullopt;
    try {
        std::wistringstream stream(*text);
        pt::wptree tree;
        pt::read_ini(stream, tree);
        return tree;
    } catch (const pt::ptree_error&) {
        return std::nullopt;
    }
}

UrlPair pairFor(const LauncherOption& servers, const wchar_t* fixedPath, const wchar_t* key,
                const std::wstring& suffix) {
    UrlPair pair{servers.firstServer + fixedPath, servers.secondServer + fixedPath};
    if (const auto file = readOverrideFile()) {
        if (const auto value = file->get_optional<std::wstring>(key)) {
            pair.first = pair.second = *value;
        }
        // Overrides are written without the closing slash. A readable file thus also
        // doubles it on the built-in address; servers have always accepted that.
        pair.first += L"/";
        pair.second += L"/";
    }
    pair.first += suffix;
    pair.second += suffix;
    return pair;
}

}  // namespace

UrlPair urlInfoUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/Update/Files/pure/", L"DOWNLOADPATH.URLINFO", suffix);
}

UrlPair launcherUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/Update/Files_2/pure/", L"DOWNLOADPATH.LAUNCHER", suffix);
}

UrlPair downloadUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/pds/", L"DOWNLOADPATH.DOWNLOAD", suffix);
}

std::wstring fileCheckUrl(const std::wstring& suffix, const LauncherOption& servers) {
    std::wstring base = servers.secondServer + L"/pds/Real/";
    if (const auto file = readOverrideFile()) {
        base = file->get<std::wstring>(L"DOWNLOADPATH.FILECHECK", base);
    }
    return base + suffix;
}

UrlPair urlInfoUrls(const std::wstring& suffix) {
    return urlInfoUrls(suffix, LauncherOption::instance());
}

UrlPair launcherUrls(const std::wstring& suffix) {
    return launcherUrls(suffix, LauncherOption::instance());
}

UrlPair downloadUrls(const std::wstring& suffix) {
    return downloadUrls(suffix, LauncherOption::instance());
}

std::wstring fileCheckUrl(const std::wstring& suffix) {
    return fileCheckUrl(suffix, LauncherOption::instance());
}

bool launcherUpdateEnabled() {
    std::wstring use = L"1";
    if (const auto file = readOverrideFile()) {
        use = file->get<std::wstring>(L"LAUNCHER_UPDATE.USE", use);
    }
    return !use.empty() && use.front() == L'1';
}
