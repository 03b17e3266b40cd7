#include "launcher/config/override_file.h"

#include <optional>

#include "launcher/common/paths.h"
#include "launcher/config/config_text.h"

namespace config {

namespace {

namespace pt = boost::property_tree;

// Missing, unreadable, not a regular file or not strictly valid INI (a line without
// "=", a duplicate section or key, an unmatched "[" ...): no overrides at all. A value
// whose bytes are not valid text counts as missing from a readable file.
std::optional<pt::ptree> readOverrideFile() {
    // The doubled slash is how the file has always been named; it is harmless.
    return config::readIniFile(common::absolutePath(L"/data/internal.txt"));
}

transfer::UrlPair pairFor(const LauncherOption& servers, const wchar_t* fixedPath, const char* key,
                          const std::wstring& suffix) {
    transfer::UrlPair pair{servers.firstServer + fixedPath, servers.secondServer + fixedPath};
    if (const auto file = readOverrideFile()) {
        if (const auto value = config::wideValue(*file, key)) {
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

transfer::UrlPair urlInfoUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/Update/Files/pure/", "DOWNLOADPATH.URLINFO", suffix);
}

transfer::UrlPair launcherUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/Update/Files_2/pure/", "DOWNLOADPATH.LAUNCHER", suffix);
}

transfer::UrlPair downloadUrls(const std::wstring& suffix, const LauncherOption& servers) {
    return pairFor(servers, L"/pds/", "DOWNLOADPATH.DOWNLOAD", suffix);
}

std::wstring fileCheckUrl(const std::wstring& suffix, const LauncherOption& servers) {
    std::wstring base = servers.secondServer + L"/pds/Real/";
    if (const auto file = readOverrideFile()) {
        base = config::wideValue(*file, "DOWNLOADPATH.FILECHECK").value_or(base);
    }
    return base + suffix;
}

transfer::UrlPair urlInfoUrls(const std::wstring& suffix) {
    return urlInfoUrls(suffix, LauncherOption::instance());
}

transfer::UrlPair launcherUrls(const std::wstring& suffix) {
    return launcherUrls(suffix, LauncherOption::instance());
}

transfer::UrlPair downloadUrls(const std::wstring& suffix) {
    return downloadUrls(suffix, LauncherOption::instance());
}

std::wstring fileCheckUrl(const std::wstring& suffix) {
    return fileCheckUrl(suffix, LauncherOption::instance());
}

bool launcherUpdateEnabled() {
    // Only the first byte counts, so a stray byte later in the value ("0" and junk) must
    // not turn the switch back to its default.
    std::string use = "1";
    if (const auto file = readOverrideFile()) {
        use = file->get<std::string>("LAUNCHER_UPDATE.USE", use);
    }
    return !use.empty() && use.front() == '1';
}

}  // namespace config
