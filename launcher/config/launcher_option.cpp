#include "launcher/config/launcher_option.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "launcher/common/paths.h"
#include "launcher/config/config_text.h"
#include "settings/build_settings.h"

namespace {

namespace pt = boost::property_tree;

// The two regions that have test servers, and for which no server is derived.
bool hasTestServers(const std::wstring& region) {
    return region == L"UTS" || region == L"KR";
}

std::wstring asciiLower(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

void dropOneTrailingSlash(std::wstring& address) {
    if (!address.empty() && address.back() == L'/') address.pop_back();
}

std::wstring attribute(const pt::wptree& tree, const wchar_t* path,
                       const std::wstring& fallback = {}) {
    return tree.get<std::wstring>(path, fallback);
}

}  // namespace

LauncherOption LauncherOption::load() {
    LauncherOption option;
    pt::wptree tree;
    try {
        const auto text = config::readWideText(common::absolutePath(L"launcher/update.cfg"));
        if (!text) return option;
        std::wistringstream stream(*text);
        pt::read_xml(stream, tree);
    } catch (const pt::ptree_error&) {
        return option;  // a damaged file counts as none
    }

    option.regionCode = attribute(tree, L"info.<xmlattr>.code");
    const bool testMode = hasTestServers(option.regionCode) &&
                          common::fileExists(common::absolutePath(L"data/test.enc"));
    if (testMode) {
        option.firstServer = attribute(tree, L"info.test1.<xmlattr>.value");
        option.secondServer = attribute(tree, L"info.test2.<xmlattr>.value", option.firstServer);
    }
    if (option.firstServer.empty()) {
        option.firstServer = attribute(tree, L"info.first.<xmlattr>.value");
        option.secondServer = attribute(tree, L"info.second.<xmlattr>.value", option.firstServer);
    }
    if (option.firstServer.size() < 5 && !hasTestServers(option.regionCode)) {
        option.firstServer = L"http://" + asciiLower(option.regionCode) + settings::kInfoHostSuffix;
    }
    dropOneTrailingSlash(option.firstServer);
    dropOneTrailingSlash(option.secondServer);
    return option;
}

const LauncherOption& LauncherOption::instance() {
    // Never destroyed: threads that outlive main may still build addresses from it.
    static const LauncherOption* const option = new LauncherOption(load());
    return *option;
}
