/*
 * Answers start-up questions about an installation folder without changing anything on disk. The
 * two checks return a sentence for the user, with an empty string meaning that nothing is wrong.
 * The mutex name is computed from the folder's path alone, so separate processes arrive at the
 * same name without sharing any state.
 */
#include "launcher/app/installation.h"

#include "launcher/config/override_file.h"
#include "launcher/config/release_statement.h"
#include "platform/canonical_path.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr wchar_t kUpdateMutexBase[] = L"QuarnUpdate";
constexpr std::size_t kDigestDigits = 32;

// Only the two not-found outcomes mean absent; a file that is there but cannot be opened still
// counts as present.
bool exists(const std::wstring& path) {
    const auto outcome = platform::probeOpen(path);
    return outcome != platform::OpenOutcome::fileNotFound &&
           outcome != platform::OpenOutcome::pathNotFound;
}

}  // namespace

std::string installationProblem(const std::wstring& directory) {
    // A plain file called launcher does not qualify.
    if (platform::isDirectory(directory + L"/launcher")) return {};
    const std::string folder = platform::narrowFromWide(directory);
    std::string problem = folder + " is not a game installation: it has no launcher/ folder";
    // Started from inside launcher/ itself, the usual slip: say where to go instead.
    const std::wstring name = directory.substr(directory.find_last_of(L"/\\") + 1);
    // A path ending in a slash leaves the name empty, and then the two files decide. Either one is
    // enough, so a renamed launcher folder is recognised too.
    if (name == L"launcher" || exists(directory + L"/update.cfg") ||
        exists(directory + L"/version.cfg")) {
        problem +=
            " (it looks like the launcher/ folder of one: start the launcher from the "
            "folder above it)";
    } else {
        problem +=
            "; start the launcher from the game's installation folder, the one that "
            "holds launcher/update.cfg";
    }
    return problem;
}

std::string updateServerProblem() {
    // Without a server part the address is only the fixed path ("/Update/Files/pure/...").
    const std::wstring address = config::urlInfoUrls(L"").first;
    // An address with a server part does not begin with a slash.
    if (!address.empty() && address.front() != L'/') return {};
    return "this installation names no update server (launcher/update.cfg)";
}

std::wstring updaterMutexName(const std::wstring& directory) {
    std::string canonical = platform::canonicalPathBytes(directory);
    // Without a canonical form the name comes from the path as given, so two spellings of one
    // folder may then get different names.
    if (canonical.empty()) canonical = platform::narrowFromWide(directory);
    const std::string digest = config::release::sha256Hex(canonical).substr(0, kDigestDigits);
    return std::wstring(kUpdateMutexBase) + L"-" + platform::wideFromNarrow(digest);
}

}  // namespace app
