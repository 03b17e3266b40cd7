#include "launcher/config/launcher_option.h"

#include <atomic>
#include <mutex>

#include "launcher/common/paths.h"
#include "launcher/config/config_text.h"
#include "settings/build_settings.h"

namespace config {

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

// A value whose bytes are not valid text counts as missing, like an absent attribute.
std::wstring attribute(const pt::ptree& tree, const char* path, const std::wstring& fallback = {}) {
    return config::wideValue(tree, path).value_or(fallback);
}

}  // namespace

LauncherOption LauncherOption::load() {
    LauncherOption option;
    // Missing, unreadable, not a regular file or not well-formed: no options at all.
    const auto file = config::readXmlFile(common::absolutePath(L"launcher/update.cfg"));
    if (!file) return option;
    const pt::ptree& tree = *file;

    option.regionCode = attribute(tree, "info.<xmlattr>.code");
    const bool testMode = hasTestServers(option.regionCode) &&
                          common::fileExists(common::absolutePath(L"data/test.enc"));
    if (testMode) {
        option.firstServer = attribute(tree, "info.test1.<xmlattr>.value");
        option.secondServer = attribute(tree, "info.test2.<xmlattr>.value", option.firstServer);
    }
    if (option.firstServer.empty()) {
        option.firstServer = attribute(tree, "info.first.<xmlattr>.value");
        option.secondServer = attribute(tree, "info.second.<xmlattr>.value", option.firstServer);
    }
    if (option.firstServer.size() < 5 && !hasTestServers(option.regionCode)) {
        option.firstServer = L"http://" + asciiLower(option.regionCode) + settings::kInfoHostSuffix;
    }
    dropOneTrailingSlash(option.firstServer);
    dropOneTrailingSlash(option.secondServer);
    return option;
}

namespace {

// Never destroyed: threads that outlive main may still build addresses from it. A lock
// of our own rather than a function-local static, so that a crash handler can see a
// load under way and leave it alone instead of waiting on it.
std::atomic<const LauncherOption*> g_option{nullptr};
std::mutex g_loading;

const LauncherOption* loadLocked() {
    const LauncherOption* option = g_option.load(std::memory_order_acquire);
    if (!option) {
        option = new LauncherOption(LauncherOption::load());
        g_option.store(option, std::memory_order_release);
    }
    return option;
}

}  // namespace

const LauncherOption& LauncherOption::instance() {
    if (const LauncherOption* option = g_option.load(std::memory_order_acquire)) return *option;
    const std::lock_guard<std::mutex> lock(g_loading);
    return *loadLocked();
}

const LauncherOption* LauncherOption::instanceWithoutWaiting() {
    if (const LauncherOption* option = g_option.load(std::memory_order_acquire)) return option;
    const std::unique_lock<std::mutex> lock(g_loading, std::try_to_lock);
    return lock.owns_lock() ? loadLocked() : nullptr;
}

}  // namespace config
