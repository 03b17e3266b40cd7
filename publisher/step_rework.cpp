#include "publisher/step_rework.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "publisher/file_list_maker.h"
#include "publisher/manifest.h"
#include "publisher/progress.h"
#include "publisher/release_inputs.h"
#include "publisher/served_drops.h"
#include "publisher/sign_release.h"
#include "publisher/step_archive.h"
#include "publisher/tree_writer.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

std::string realFolderName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "real_%04d", version);
    return name;
}

bool refuse(std::string& error, bool* usage, const std::string& reason) {
    error = reason;
    if (usage) *usage = true;
    return false;
}

// What both commands read first: the tree's settings, steps and newest version, with
// the keys checked against the tree's and its statement required.
[[nodiscard]] bool readTree(ReleaseOptions& options, TreeSettings& settings, ReleasePlan& plan,
                            std::string& error, bool* usage) {
    options.add = true;
    // The web seeds stay the tree's own: whatever address they name was chosen when the
    // tree was made.
    options.allowLoopback = true;
    options.output = fs::absolute(options.output).lexically_normal();
    if (!options.output.has_filename()) options.output = options.output.parent_path();
    std::error_code ec;
    if (!fs::is_regular_file(options.output / kStepListPath, ec))
        return error =
                   options.output.string() + " is not a release tree (no " + kStepListPath + ")",
               false;
    if (!fs::is_regular_file(options.output / kManifestName, ec))
        return error = options.output.string() + " has no " + kManifestName +
                       " (made by an older version of this tool): publish a version with "
                       "release --add first",
               false;
    if (!fs::is_regular_file(statementPath(options.output / "www"), ec))
        return error = options.output.string() +
                       " serves no release statement: reworking the step list is only "
                       "offered for signed trees (launchers that require a statement "
                       "check the new list against it)",
               false;
    if (!options.signing) return refuse(error, usage, "--sign-key is required");
    if (!readTreeSettings(options, options.output, settings, plan, error)) return false;
    if (!checkTreeIdentity(options, settings, options.output, error))
        return refuse(error, usage, error);
    return true;
}

using Times = std::map<std::string, std::int64_t>;

// Gives each file the time the step archive that shipped it stored (`times`): what the
// installations hold, rather than the time a copy was made.
void keepShippedTimes(std::vector<GameFile>& files, const Times& times) {
    for (auto& file : files) {
        const auto stored = times.find(file.name);
        if (stored != times.end()) file.mtime = stored->second;
    }
}

// The files of a version below `folder`, digested (`ignore`: what the tree never ships;
// a folder of repair copies holds only what it shipped). A file the tree's record holds
// with the same bytes and mode keeps the record's time.
[[nodiscard]] bool filesOfFolder(const fs::path& folder, const IgnoreRules& ignore,
                                 const std::vector<GameFile>& known, const Times& times,
                                 unsigned threads, std::vector<GameFile>& files,
                                 std::string& error) {
    if (!collectGameFiles(folder, files, error, ignore)) return false;
    std::vector<GameFile*> all;
    for (auto& file : files) {
        if (!checkFileListName(file.name, error)) return false;
        if (file.name.find_first_of("\r\n") != std::string::npos)
            return error = "\"" + file.name + "\": a name with a line break cannot be listed",
                   false;
        all.push_back(&file);
    }
    if (!digestFiles(all, threads, "reading " + folder.string(), error)) return false;
    std::map<std::string, const GameFile*> byName;
    for (const auto& file : known) byName[file.name] = &file;
    for (auto& file : files) {
        const auto found = byName.find(file.name);
        if (found != byName.end() && found->second->sha1 == file.sha1 &&
            found->second->mode == file.mode)
            file.mtime = found->second->mtime;
    }
    keepShippedTimes(files, times);
    return true;
}

// The names of the files the step archives of `steps` install, and the time the last of
// them to hold a name stored for it.
[[nodiscard]] bool filesOfArchives(const fs::path& www, const std::vector<Step>& steps,
                                   std::set<std::string>& names, Times& times, std::string& error) {
    for (const auto& step : steps) {
        const fs::path path = www / "pds" / step.fileurl;
        std::unique_ptr<archive, int (*)(archive*)> zip(archive_read_new(), &archive_read_free);
        archive_read_support_format_zip(zip.get());
        if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 16) != ARCHIVE_OK)
            return error = path.string() + " cannot be read: " + archive_error_string(zip.get()),
                   false;
        archive_entry* entry = nullptr;
        int result;
        while ((result = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
            const char* name = archive_entry_pathname(entry);
            if (archive_entry_filetype(entry) != AE_IFREG || !name || !*name) continue;
            names.insert(name);
            times[name] = archive_entry_mtime(entry);
        }
        if (result != ARCHIVE_EOF)
            return error = path.string() + " is damaged: " + archive_error_string(zip.get()), false;
    }
    return true;
}

bool holdsBelow(const std::set<std::string>& names, const std::string& name) {
    const std::string prefix = name + '/';
    const auto next = names.lower_bound(prefix);
    return next != names.end() && next->compare(0, prefix.size(), prefix) == 0;
}

// A name for a new step file that no file of the tree has had: the archives and torrents
// of replaced steps stay, so a free name was never served.
std::string freshName(const fs::path& www, const std::string& stem) {
    std::error_code ec;
    const auto taken = [&](const std::string& name) {
        return fs::exists(fs::symlink_status(www / "pds" / kStepFolder / (name + ".zip"), ec)) ||
               fs::exists(
                   fs::symlink_status(www / "pds" / kTorrentFolder / (name + ".torrent"), ec));
    };
    if (!taken(stem)) return stem;
    for (int n = 2;; ++n)
        if (!taken(stem + "_" + std::to_string(n))) return stem + "_" + std::to_string(n);
}

[[nodiscard]] bool publish(const ReleaseOptions& options, const TreeSettings& settings,
                           ReleasePlan& plan, const fs::path& work, std::string& error) {
    if (options.dryRun) {
        printPlan(plan, *options.dryRun);
        *options.dryRun << "step list:";
        std::vector<int> listed;
        for (const auto& step : plan.keptSteps) listed.push_back(step.version);
        for (const auto& step : plan.steps) listed.push_back(step.version);
        std::sort(listed.begin(), listed.end());
        for (int version : listed) *options.dryRun << " " << version;
        *options.dryRun << "\n";
        return true;
    }
    reportSteps(plan);
    return addToTree(options, settings, plan, options.output, work, error);
}

std::string workFolder(const fs::path& tree) {
    return (tree / (".work-" + std::to_string(std::random_device{}() % 1000000000))).string();
}

}  // namespace

bool withdrawStep(const ReleaseOptions& release, std::optional<int> version, const fs::path& folder,
                  std::string& error, bool* usage) {
    ReleaseOptions options = release;
    TreeSettings settings;
    ReleasePlan plan;
    if (!readTree(options, settings, plan, error, usage)) return false;
    const int newest = plan.keptSteps.back().version;
    if (version && *version != newest)
        return refuse(error, usage,
                      "--version " + std::to_string(*version) +
                          ": only the newest step can be withdrawn, version " +
                          std::to_string(newest) + " (later steps were built on top of it)");
    if (plan.keptSteps.size() < 2)
        return error = "step " + std::to_string(newest) +
                       " is the only step listed: there is no version to go back to",
               false;
    const int previous = plan.keptSteps[plan.keptSteps.size() - 2].version;
    const fs::path copies = options.output / "www/pds" / realFolderName(previous);
    std::error_code ec;
    fs::path source = folder;
    if (source.empty()) {
        if (!fs::is_directory(copies, ec))
            return error = "the repair copies of version " + std::to_string(previous) + " (" +
                           copies.string() +
                           ") are gone: give --folder with the game folder of version " +
                           std::to_string(previous),
                   false;
        source = copies;
    } else if (!fs::is_directory(source, ec)) {
        return error = "--folder " + source.string() + " is not a folder", false;
    }
    plan.keptSteps.pop_back();
    std::set<std::string> installed;
    Times times;
    std::vector<GameFile> files;
    if (!filesOfArchives(options.output / "www", plan.keptSteps, installed, times, error) ||
        !filesOfFolder(source,
                       folder.empty() ? IgnoreRules(std::vector<std::string>{})
                                      : IgnoreRules(IgnoreRules::defaults()),
                       plan.base, times, options.threads, files, error))
        return false;
    // Its own clone list is made anew for its quarn.exe (or kept when quarn.exe is the
    // withdrawn version's).
    std::erase_if(files, [](const GameFile& f) { return f.name == "launcher/clone/launcher.cfg"; });
    if (files.empty()) return error = source.string() + " holds no file", false;
    const fs::path work = workFolder(options.output);
    if (!planSteps({source}, {std::move(files)}, newest + 1, options.key, work, true, plan, error))
        return false;
    note("withdrawing step " + std::to_string(newest) + ": version " + std::to_string(newest + 1) +
         " holds the files of version " + std::to_string(previous) + "; installations at version " +
         std::to_string(newest) + " apply it, the others skip step " + std::to_string(newest));
    return publish(options, settings, plan, work, error);
}

bool squashSteps(const ReleaseOptions& release, int base, std::string& error, bool* usage) {
    ReleaseOptions options = release;
    TreeSettings settings;
    ReleasePlan plan;
    if (!readTree(options, settings, plan, error, usage)) return false;
    const int newest = plan.keptSteps.back().version;
    if (base > newest)
        return refuse(error, usage,
                      "--base " + std::to_string(base) + " is above the newest version, " +
                          std::to_string(newest));
    const auto at = std::find_if(plan.keptSteps.begin(), plan.keptSteps.end(),
                                 [&](const Step& step) { return step.version == base; });
    if (at == plan.keptSteps.end())
        return refuse(error, usage, "--base " + std::to_string(base) + " is not a listed version");

    const fs::path www = options.output / "www";
    const fs::path copies = www / "pds" / realFolderName(base);
    std::error_code ec;
    // What the replaced steps installed, and when; and what they dropped: whatever of it
    // version `base` lacks is dropped, and a file that is a folder now is replaced by a
    // folder entry.
    const std::vector<Step> replaced(plan.keptSteps.begin(), at + 1);
    std::set<std::string> installed;
    Times times;
    std::vector<GameFile> files;
    fs::path source;
    if (base != newest && !fs::is_directory(copies, ec))
        return error = "the repair copies of version " + std::to_string(base) + " (" +
                       copies.string() + ") are gone; squash the newest version, or the one " +
                       "before it while its copies are kept",
               false;
    if (!filesOfArchives(www, replaced, installed, times, error)) return false;
    if (base == newest) {
        files = plan.base;  // the tree's record, sources below pds/Real
        keepShippedTimes(files, times);
        source = options.output / kRealFolder;
    } else {
        if (!filesOfFolder(copies, IgnoreRules(std::vector<std::string>{}), plan.base, times,
                           options.threads, files, error))
            return false;
        source = copies;
    }

    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.name);
    std::set<int> replacedVersions;
    for (const auto& step : replaced) replacedVersions.insert(step.version);
    // A step that stood in for older ones (an earlier squash) no longer holds what they
    // installed; its drops still name it.
    std::vector<config::drops::Drop> served;
    if (!readServedDrops(options.output, replacedVersions, served, error)) return false;
    for (auto& drop : served) installed.insert(std::move(drop.path));

    PlannedStep step;
    step.version = base;
    step.folder = source;
    step.name = freshName(www, stepName(base) + "_base");
    for (const auto& file : files) {
        step.added.push_back(file.name);
        step.time = std::max(step.time, archiveTime(file.mtime));
    }
    for (const auto& name : installed)
        if (!names.count(name) && holdsBelow(names, name)) step.fileToFolder.push_back(name);
    for (auto& drop :
         dropsOfStep(base, std::vector<std::string>(installed.begin(), installed.end()), names))
        step.dropped.push_back(std::move(drop.path));
    step.files = std::move(files);

    plan.keptSteps.erase(plan.keptSteps.begin(), at + 1);
    plan.steps.push_back(std::move(step));
    plan.newest = plan.base;
    plan.keepNewest = true;
    note("squashing " + std::to_string(replaced.size()) + " steps up to version " +
         std::to_string(base) + " into " + plan.steps.back().name +
         ".zip; installations below version " + std::to_string(base) + " apply it whole");
    return publish(options, settings, plan, workFolder(options.output), error);
}

}  // namespace publisher
