#include "launcher/logic/published_files.h"

#include <unordered_map>

#include "launcher/common/paths.h"
#include "launcher/common/read_buffer.h"
#include "launcher/common/strings.h"
#include "launcher/config/file_manifest.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/stated_list.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace logic {

namespace {

constexpr char kRefused[] = "repair refused : ";
constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

std::optional<transfer::PublishedFiles> readPublishedFiles(
    const std::wstring& path, const config::release::StatedFile& stated,
    const std::vector<std::wstring>& paths, std::string& problem) {
    // The manifest names files as the file list does, in its narrow text.
    std::unordered_map<std::string, const std::wstring*> wanted;
    for (const std::wstring& wide : paths) wanted.emplace(common::toNarrow(wide), &wide);
    transfer::PublishedFiles found;
    config::manifest::Reader reader([&](const config::manifest::Entry& entry) {
        const auto it = wanted.find(entry.path);
        if (it != wanted.end())
            found[*it->second] = {entry.file.size, entry.file.sha256, entry.mode};
    });

    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    if (!file.isOpen()) {
        problem = "it cannot be read";
        return std::nullopt;
    }
    const common::ReadBuffer buffer(kPiece);
    for (;;) {
        const std::int64_t got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            problem = "it cannot be read";
            return std::nullopt;
        }
        if (got == 0) break;
        if (!reader.feed(buffer.data(), static_cast<std::size_t>(got))) break;
    }
    // The statement first: what an unsigned manifest says is not worth a word.
    if (reader.packedSize() != stated.size || reader.packedSha256Hex() != stated.sha256) {
        problem = "it is not the one the release statement states (" +
                  std::to_string(reader.packedSize()) + " bytes, stated " +
                  std::to_string(stated.size) + ")";
        return std::nullopt;
    }
    if (!reader.finish()) {
        problem = reader.problem();
        return std::nullopt;
    }
    return found;
}

std::optional<transfer::PublishedFiles> fetchPublishedFiles(
    launcherLogicThread& logic, const config::release::Statement& statement,
    const std::vector<std::wstring>& paths) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    const std::string name = config::manifest::kManifestName;
    const config::release::StatedFile* stated = statement.list(name);
    if (!stated) {
        ui.writeLog(kRefused + std::string("the release statement states no file manifest ") +
                    "(the server was published before manifests existed)");
        return std::nullopt;
    }
    const std::wstring local = downloadStatedList(logic, name, *stated);
    if (local.empty()) {
        ui.writeLog(kRefused + name + " could not be downloaded");
        return std::nullopt;
    }
    std::string problem;
    auto found = readPublishedFiles(local, *stated, paths, problem);
    common::removeQuietly(local);  // read already; a new check downloads it anew
    if (!found) ui.writeLog(kRefused + name + " : " + problem);
    return found;
}

}  // namespace logic
