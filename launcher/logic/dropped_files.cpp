#include "launcher/logic/dropped_files.h"

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/file_drops.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/stated_list.h"
#include "launcher/transfer/capped_log.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace logic {

namespace {

constexpr char kRefused[] = " refused : ";
constexpr transfer::LogCause kRemoved{L"file removed : ", L"files removed"};
constexpr transfer::LogCause kKept{L"dropped file kept : ", L"dropped files kept"};

}  // namespace

std::optional<DropsByVersion> readDroppedFiles(const std::string& text,
                                               const config::release::StatedFile& stated,
                                               std::string& problem) {
    if (text.size() != stated.size || config::release::sha256Hex(text) != stated.sha256) {
        problem = "it is not the one the release statement states (" + std::to_string(text.size()) +
                  " bytes, stated " + std::to_string(stated.size) + ")";
        return std::nullopt;
    }
    const auto drops = config::drops::parse(text, problem);
    if (!drops) return std::nullopt;
    DropsByVersion byVersion;
    for (const auto& drop : *drops) byVersion[drop.version].push_back(drop.path);
    return byVersion;
}

std::optional<DropsByVersion> fetchDroppedFiles(launcherLogicThread& logic,
                                                const config::release::Statement& statement) {
    const std::string name = config::drops::kDropsName;
    const config::release::StatedFile* stated = statement.list(name);
    if (!stated) return DropsByVersion{};
    ui_bridge::InterfaceHandler& ui = logic.ui();
    if (stated->size > config::drops::kMaxSize) {
        ui.writeLog(name + kRefused + "the statement states " + std::to_string(stated->size) +
                    " bytes, more than the " + std::to_string(config::drops::kMaxSize) +
                    " allowed");
        return std::nullopt;
    }
    const std::wstring local = downloadStatedList(logic, name, *stated);
    if (local.empty()) {
        ui.writeLog(name + kRefused + "it could not be downloaded");
        return std::nullopt;
    }
    const std::optional<std::string> text =
        platform::readWholeFile(local, static_cast<std::size_t>(stated->size));
    common::removeQuietly(local);  // read already; the next run downloads it anew
    std::string problem = "it cannot be read";
    std::optional<DropsByVersion> drops;
    if (text) drops = readDroppedFiles(*text, *stated, problem);
    if (!drops) ui.writeLog(name + kRefused + problem);
    return drops;
}

void removeDroppedFiles(ui_bridge::InterfaceHandler& ui, int version,
                        const std::vector<std::string>& paths) {
    transfer::CappedLog log(ui);
    const std::wstring because = L" (version " + std::to_wstring(version) + L" no longer has it)";
    for (const std::string& path : paths) {
        // The list is checked when read; a path that names nothing below the
        // installation is never looked at, whoever wrote it.
        if (!config::drops::usablePath(path)) continue;
        const std::wstring wide = common::toWide(path);
        const std::wstring target = common::absolutePath(wide);
        if (target.empty()) return;
        const platform::EntryKind kind = platform::entryAt(target);
        if (kind == platform::EntryKind::none) continue;  // gone already, or never installed
        if (kind == platform::EntryKind::folder) {
            log.write(kKept, wide + L" : a folder stands at its name");
        } else if (platform::removeFile(target)) {
            log.write(kRemoved, wide + because);
        } else {
            log.write(kKept, wide + L" : it cannot be removed");
        }
    }
    log.summarise();
}

}  // namespace logic
