#include "publisher/release_plan.h"

#include <algorithm>
#include <cstdio>

#include "publisher/progress.h"
#include "publisher/step_archive.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

constexpr char kCloneListName[] = "launcher/clone/launcher.cfg";
constexpr char kCloneExe[] = "quarn.exe";

using FileSet = std::map<std::string, GameFile>;

// The map keeps the names sorted, and the lists that planSteps fills by walking it inherit that
// order. If two files share a name the first one stays, because emplace does not overwrite.
FileSet byName(std::vector<GameFile> files) {
    FileSet set;
    for (auto& file : files) set.emplace(file.name, std::move(file));
    return set;
}

// The time is not compared: a rebuild with equal bytes and mode ships nothing, while a changed
// mode alone ships the file again.
bool sameFile(const GameFile& a, const GameFile& b) {
    return a.sha1 == b.sha1 && a.size == b.size && a.mode == b.mode;
}

// Whether `set` holds a file below the folder `name`.
bool holdsBelow(const FileSet& set, const std::string& name) {
    const std::string prefix = name + '/';
    const auto next = set.lower_bound(prefix);
    return next != set.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

// Whether a folder above `name` is a file in `set`.
bool fileAbove(const FileSet& set, const std::string& name) {
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (set.count(name.substr(0, slash))) return true;
    return false;
}

// What becomes of the files of the version before that this one lacks. A name that is a
// folder now (files below it, or an empty folder in the game folder) is written as a
// folder entry, so installations replace the file; a file below a name that is a file
// now goes with its folder; the rest stays on installations, as steps never delete.
void sortOutMissing(const FileSet& previous, const FileSet& current, const fs::path& folder,
                    PlannedStep& step) {
    for (const auto& [name, file] : previous) {
        if (current.count(name) || fileAbove(current, name)) continue;
        std::error_code ec;
        if (holdsBelow(current, name) || fs::is_directory(folder / name, ec))
            step.fileToFolder.push_back(name);
        else
            step.dropped.push_back(name);
    }
    for (const auto& name : step.added)
        if (holdsBelow(previous, name)) step.folderToFile.push_back(name);
}

// The clone list the launcher carries for the version's quarn.exe.
[[nodiscard]] bool giveCloneList(int version, const FileSet& previous, FileSet& current,
                                 const PublicKey& key, const fs::path& work, ReleasePlan& plan,
                                 std::string& error) {
    const auto exe = current.find(kCloneExe);
    if (exe == current.end()) return true;
    if (current.count(kCloneListName))
        warn("version " + std::to_string(version) + ": " + kCloneListName +
             " is replaced by one made for its " + kCloneExe);
    // An unchanged quarn.exe keeps its list, so the step does not ship it again (every
    // encryption of the same check value looks different).
    const auto oldExe = previous.find(kCloneExe);
    const auto oldList = previous.find(kCloneListName);
    if (oldExe != previous.end() && oldList != previous.end() &&
        oldExe->second.sha1 == exe->second.sha1) {
        // The whole record is taken over, source path included, so a list generated for version 1
        // is still found in plan.generated when version 2 reuses it.
        current[kCloneListName] = oldList->second;
        return true;
    }
    std::string check, xml;
    if (!encryptCheckValue(key, exe->second.sha1, check, error)) return false;
    if (!renderLauncherCfg({{std::string("/") + kCloneExe, check}}, xml, error)) return false;
    GameFile list;
    list.name = kCloneListName;
    list.source = work / std::to_string(version) / kCloneListName;
    list.mtime = exe->second.mtime;
    digestText(xml, list);
    // The text is kept in memory under the source path that `list` carries; both must stay the
    // same string for the text to be found again.
    plan.generated[list.source.string()] = xml;
    current[kCloneListName] = std::move(list);
    return true;
}

}  // namespace

bool planSteps(const std::vector<fs::path>& folders, std::vector<std::vector<GameFile>> versions,
               int firstVersion, const PublicKey& key, const fs::path& work, bool allowEmpty,
               ReleasePlan& plan, std::string& error) {
    FileSet previous = byName(plan.base);
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const int version = firstVersion + static_cast<int>(i);
        FileSet current = byName(std::move(versions[i]));
        if (!giveCloneList(version, previous, current, key, work, plan, error)) return false;
        PlannedStep step;
        step.version = version;
        step.folder = folders[i];
        for (const auto& [name, file] : current) {
            const auto old = previous.find(name);
            if (old != previous.end() && sameFile(old->second, file)) continue;
            if (old == previous.end()) step.added.push_back(name);
            step.files.push_back(file);
            step.time = std::max(step.time, archiveTime(file.mtime));
        }
        sortOutMissing(previous, current, folders[i], step);
        if (step.files.empty() && step.fileToFolder.empty() && !allowEmpty)
            return error = "version " + std::to_string(version) + " (" + folders[i].string() +
                           ") is the same as the version before: nothing to publish "
                           "(--allow-empty publishes an empty step)",
                   false;
        plan.steps.push_back(std::move(step));
        previous = std::move(current);
    }
    plan.newest.clear();
    for (auto& [name, file] : previous) plan.newest.push_back(std::move(file));
    return true;
}

void printPlan(const ReleasePlan& plan, std::ostream& out) {
    for (const auto& step : plan.steps) {
        std::uint64_t bytes = 0;
        for (const auto& file : step.files) bytes += file.size;
        out << "step " << step.version << " from " << step.folder.string() << ": "
            << step.files.size() << " files, " << amount(bytes, "bytes") << "\n";
        const auto among = [](const std::vector<std::string>& names, const std::string& name) {
            return std::binary_search(names.begin(), names.end(), name);
        };
        for (const auto& file : step.files) {
            out << "  " << (among(step.added, file.name) ? "new     " : "changed ") << file.name
                << " (" << amount(file.size, "bytes") << ")";
            if (among(step.folderToFile, file.name)) out << ", replaces the folder of that name";
            out << "\n";
        }
        for (const auto& name : step.fileToFolder)
            out << "  folder  " << name << "/ (replaces the file of that name)\n";
        for (const auto& name : step.dropped) out << "  dropped " << name << "\n";
    }
    std::uint64_t bytes = 0;
    for (const auto& file : plan.newest) bytes += file.size;
    out << "file list: " << plan.newest.size() << " files, " << amount(bytes, "bytes") << "\n";
}

}  // namespace publisher
