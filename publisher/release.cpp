#include "publisher/release.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "launcher/config/file_manifest.h"
#include "publisher/file_text.h"
#include "publisher/manifest.h"
#include "publisher/output_file.h"
#include "publisher/parallel.h"
#include "publisher/progress.h"
#include "publisher/release_inputs.h"
#include "publisher/release_plan.h"
#include "publisher/repair_copies.h"
#include "publisher/served_drops.h"
#include "publisher/step_archive.h"
#include "publisher/text_formats.h"
#include "publisher/torrent_maker.h"
#include "publisher/tree_writer.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

constexpr char kCloneExe[] = "quarn.exe";

std::string randomSuffix() {
    // At most nine digits, enough to make it unlikely that two runs pick the same temporary name.
    return std::to_string(std::random_device{}() % 1000000000);
}

// A folder that is removed again unless it was kept.
class Staging {
public:
    explicit Staging(fs::path path) : path_(std::move(path)) {}
    ~Staging() {
        // The error code form is used because a destructor must not throw; a failed removal is
        // ignored.
        std::error_code ignored;
        if (!kept_) fs::remove_all(path_, ignored);
    }
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool kept_ = false;
};

[[nodiscard]] bool makeFolder(const fs::path& path, std::string& error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return error = "cannot create " + path.string() + ": " + ec.message(), false;
    return true;
}

[[nodiscard]] bool write(const fs::path& path, const std::string& content, std::string& error) {
    return writeFileAtomically(path, content, error);
}

// A copy, not a link: the game folder may be rebuilt in place for the next version, and
// the served file must keep the bytes its check value describes.
[[nodiscard]] bool copyAtomically(const fs::path& source, const fs::path& target,
                                  std::string& error) {
    if (!makeFolder(target.parent_path(), error)) return false;
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".partial-" + randomSuffix());
    std::error_code ec;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error = "cannot copy " + source.string() + " to " + target.string() + ": " +
                       ec.message(),
               false;
    }
    return true;
}

// Writes the planned steps and the newest version's lists into a tree at `root`.
class TreeWriter {
public:
    TreeWriter(const ReleaseOptions& options, const TreeSettings& settings, ReleasePlan& plan,
               fs::path root, fs::path work)
        : options_(options),
          settings_(settings),
          plan_(plan),
          root_(std::move(root)),
          www_(root_ / "www"),
          work_(std::move(work)) {}

    // On failure the files written for new steps are removed again; the served set is
    // as it was, except for the file list when restoring it failed too.
    [[nodiscard]] bool run(std::string& error) {
        if (publish(error)) return true;
        if (served_) return false;
        std::error_code ignored;
        for (const auto& path : written_) fs::remove(path, ignored);
        // Putting the served files back is all a failed publish can still do; its first
        // failure is the one reported (a list that cannot be put back: see above).
        if (replacedList_) (void)write(root_ / kFileListPath, oldList_, ignored_);
        for (const auto& [path, old] : replacedOutputs_) (void)write(path, old, ignored_);
        return false;
    }

private:
    [[nodiscard]] bool publish(std::string& error) {
        for (const char* folder :
             {"Update/Files/pure", "Update/Files_2/pure", "pds/torrents", "pds/steps"})
            if (!makeFolder(www_ / folder, error)) return false;
        if (!makeFolder(root_ / "logs", error) || !makeFolder(root_ / "tmp", error)) return false;
        for (const auto& [source, content] : plan_.generated)
            if (!makeFolder(fs::path(source).parent_path(), error) ||
                !write(source, content, error))
                return false;
        std::vector<Step> steps = plan_.keptSteps;
        if (!packSteps(error) || !makeTorrents(error) || !checkValues(steps, error)) return false;
        // The lists go last: until they are replaced, players see the previous set whole.
        // A change of the step list alone keeps the served copies (their folder is the
        // newest version's already).
        std::optional<RepairCopies> repairs;
        if (!plan_.keepNewest) repairs.emplace(www_ / "pds", steps.back().version);
        std::string ini;
        const std::string raw = serializeFileList(fileListOf(plan_.newest));
        if (raw.size() > kMaxFileListBytes)
            return error = "the file list would unpack to " + std::to_string(raw.size()) +
                           " bytes, more than the 64 MiB the launcher takes",
                   false;
        const std::string fileList = packFileList(raw, settings_.mask);
        const std::string fileManifest = servedFileManifest(steps.back().version, plan_.newest);
        if (fileManifest.empty())
            return error = std::string("the newest version cannot be stated in ") +
                           config::manifest::kManifestName,
                   false;
        std::string fileDrops;
        if (!renderUrlInfo(steps, ini, error) || !dropsText(fileDrops, error) ||
            !writeListOutputs({ini, fileList, fileManifest, fileDrops}, steps, error))
            return false;
        if (repairs) {
            if (!repairs->build(plan_.newest, plan_.base, error) || !prepareCloneExe(error))
                return false;
            const bool hadList = readRegularFile(root_ / kFileListPath, oldList_);
            if (!repairs->swap(error)) return false;
            replacedList_ = hadList;
            if (!write(root_ / kFileListPath, fileList, error)) return false;
        }
        if (!write(root_ / kStepListPath, ini, error)) return false;
        // The new set is served: what fails from here on is reported, not undone.
        served_ = true;
        replacedList_ = false;
        if (repairs) repairs->commit();
        const bool placed = placeCloneExe(error);
        // Not served: a failure leaves a tree that players read whole, and the next --add
        // says that the record lags behind.
        std::string recordError;
        if (!write(root_ / kManifestName, renderManifest(manifest(steps.back().version)),
                   recordError))
            return error = recordError, false;
        return placed;
    }

    // The drops the tree served for the steps it keeps and those of the new steps.
    [[nodiscard]] bool dropsText(std::string& text, std::string& error) const {
        // Served drops of the steps kept; a new step's are its own, even when it takes
        // the number of a step it replaces.
        std::set<int> listed;
        for (const auto& step : plan_.keptSteps) listed.insert(step.version);
        std::vector<config::drops::Drop> drops;
        if (!readServedDrops(root_, listed, drops, error)) return false;
        for (const auto& step : plan_.steps) {
            const std::set<std::string> added(step.added.begin(), step.added.end());
            for (auto& drop : dropsOfStep(step.version, step.dropped, added))
                drops.push_back(std::move(drop));
        }
        text = config::drops::renderText(std::move(drops));
        if (text.empty())
            return error = std::string("the dropped files cannot be stated in ") +
                           config::drops::kDropsName,
                   false;
        return true;
    }

    static std::string nameOf(const PlannedStep& step) {
        return step.name.empty() ? stepName(step.version) : step.name;
    }

    fs::path archiveOf(const PlannedStep& step) const {
        return www_ / "pds" / kStepFolder / (nameOf(step) + ".zip");
    }

    [[nodiscard]] bool packSteps(std::string& error) {
        for (const auto& step : plan_.steps) {
            written_.push_back(archiveOf(step));
            written_.push_back(www_ / "pds" / kTorrentFolder / (nameOf(step) + ".torrent"));
        }
        std::uint64_t total = 0;
        for (const auto& step : plan_.steps)
            for (const auto& file : step.files) total += file.size;
        std::atomic<std::uint64_t> done{0};
        // One step after the other, each on every thread: the largest step no longer
        // packs on one core while the others wait.
        const auto job = [&](std::size_t i, std::string& reason) {
            const PlannedStep& step = plan_.steps[i];
            return packStepArchive(step.files, archiveOf(step), reason, &done, step.fileToFolder,
                                   options_.threads);
        };
        return runParallel(plan_.steps.size(), 1, job,
                           "packing " + std::to_string(plan_.steps.size()) + " steps", total, done,
                           error);
    }

    [[nodiscard]] bool makeTorrents(std::string& error) {
        for (const auto& step : plan_.steps) {
            const std::string name = nameOf(step);
            std::vector<std::string> seeds;
            for (const auto& server : settings_.servers)
                seeds.push_back(server + "/pds/" + kStepFolder + "/" + name + ".zip");
            TorrentOptions torrent;
            torrent.creationDate = step.time;
            torrent.threads = options_.threads;
            torrent.trackers = settings_.trackers;
            if (!makeTorrent(archiveOf(step), seeds,
                             www_ / "pds" / kTorrentFolder / (name + ".torrent"), error, torrent))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool checkValues(std::vector<Step>& steps, std::string& error) {
        std::vector<Step> added(plan_.steps.size());
        std::atomic<std::uint64_t> done{0};
        std::uint64_t total = 0;
        for (const auto& step : plan_.steps) total += fs::file_size(archiveOf(step));
        const auto job = [&](std::size_t i, std::string& reason) {
            const PlannedStep& planned = plan_.steps[i];
            Step& step = added[i];
            step.version = planned.version;
            step.fileurl = std::string(kStepFolder) + "/" + nameOf(planned) + ".zip";
            step.torrenturl = std::string(kTorrentFolder) + "/" + nameOf(planned) + ".torrent";
            const bool ok =
                fileCheckValue(options_.key, archiveOf(planned), step.validation, reason);
            done += fs::file_size(archiveOf(planned));
            return ok;
        };
        if (!runParallel(plan_.steps.size(), options_.threads, job, "check values", total, done,
                         error))
            return false;
        steps.insert(steps.end(), added.begin(), added.end());
        // A step that replaces older ones may come before steps that stay.
        std::stable_sort(steps.begin(), steps.end(),
                         [](const Step& a, const Step& b) { return a.version < b.version; });
        return true;
    }

    // The file manifest, the list outputs and the signed statement, in this order and
    // before the lists they describe: a player who fetched the new statement finds what
    // it states. What they replace is kept, so that a failure before the lists are out
    // puts it back.
    [[nodiscard]] bool writeListOutputs(const ServedLists& lists, const std::vector<Step>& steps,
                                        std::string& error) {
        std::vector<ListOutput> outputs{
            {std::string("Update/Files/pure/") + config::manifest::kManifestName,
             lists.fileManifest},
            {std::string("Update/Files/pure/") + config::drops::kDropsName, lists.fileDrops}};
        if (options_.listOutputs &&
            !options_.listOutputs(lists.stepList, lists.fileList, outputs, error))
            return false;
        if (options_.signing) {
            ListOutput statement{
                std::string("Update/Files/pure/") + config::release::kStatementFile, {}};
            if (!signedStatement(www_, lists, steps, *options_.signing, statement.content, error))
                return false;
            outputs.push_back(std::move(statement));
        }
        if (!options_.signing && !takeStatementAway(error)) return false;
        for (const auto& output : outputs) {
            const fs::path path = www_ / output.path;
            std::string old;
            const bool existed = readRegularFile(path, old);
            if (!makeFolder(path.parent_path(), error)) return false;
            if (existed)
                replacedOutputs_.emplace_back(path, std::move(old));
            else
                written_.push_back(path);
            if (!write(path, output.content, error)) return false;
        }
        return true;
    }

    // A release without a statement: one the tree served would state the old lists, and
    // make every launcher that requires statements refuse the new ones as altered.
    [[nodiscard]] bool takeStatementAway(std::string& error) {
        const fs::path path = statementPath(www_);
        std::string old;
        if (!readRegularFile(path, old)) return true;
        replacedOutputs_.emplace_back(path, std::move(old));
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) return error = "cannot remove " + path.string() + ": " + ec.message(), false;
        warn("removed " + path.string() + ": the tree is published without a statement now");
        return true;
    }

    // The newest quarn.exe for the clone update, copied beside its place now and moved
    // there with the lists: it repairs the quarn.exe their steps install.
    [[nodiscard]] bool prepareCloneExe(std::string& error) {
        const auto exe = std::find_if(plan_.newest.begin(), plan_.newest.end(),
                                      [](const GameFile& f) { return f.name == kCloneExe; });
        if (exe == plan_.newest.end()) return true;
        cloneExe_ = www_ / "Update/Files_2/pure" / ("." + std::string(kCloneExe) + ".next");
        written_.push_back(cloneExe_);
        return copyAtomically(exe->source, cloneExe_, error);
    }

    [[nodiscard]] bool placeCloneExe(std::string& error) {
        if (cloneExe_.empty()) return true;
        std::error_code ec;
        fs::rename(cloneExe_, cloneExe_.parent_path() / kCloneExe, ec);
        if (ec) return error = "cannot move " + cloneExe_.string() + ": " + ec.message(), false;
        return true;
    }

    Manifest manifest(int version) const {
        Manifest record;
        record.version = version;
        record.port = settings_.port;
        record.mask = settings_.mask;
        record.servers = settings_.servers;
        record.trackers = settings_.trackers;
        record.checkKey = checkKeyFingerprint(options_.key);
        record.releaseKey = options_.signing
                                ? releaseKeyFingerprint(publicHalf(options_.signing->key))
                                : kUnsignedTree;
        record.files = plan_.newest;
        return record;
    }

    // Held by reference, so the caller's options, settings and plan must outlive the writer.
    const ReleaseOptions& options_;
    const TreeSettings& settings_;
    ReleasePlan& plan_;
    // Must stay declared before www_: members are initialised in declaration order, and www_ is
    // built from root_.
    fs::path root_;
    fs::path www_;
    fs::path work_;
    std::vector<fs::path> written_;  // files this publish added: new steps, torrents, outputs
    std::vector<std::pair<fs::path, std::string>> replacedOutputs_;  // and what they held
    fs::path cloneExe_;  // the new quarn.exe beside its place
    // The packed file list from before this publish, written back only while replacedList_ is set.
    std::string oldList_;
    bool replacedList_ = false;
    bool served_ = false;  // the new lists are out
    std::string ignored_;
};

// Files of the newest version that come from the served one (a kept clone list) carry
// no SHA-256 when the tree's record was written before it kept them: their repair copies
// are read for it, and must still be what the record says.
[[nodiscard]] bool fillMissingDigests(ReleasePlan& plan, unsigned threads, std::string& error) {
    std::vector<GameFile> read;
    std::vector<GameFile*> missing, reading;
    for (auto& file : plan.newest)
        if (file.sha256.empty()) missing.push_back(&file), read.push_back(file);
    if (missing.empty()) return true;
    for (auto& file : read) reading.push_back(&file);
    if (!digestFiles(reading, threads, "reading " + std::to_string(read.size()) + " served files",
                     error))
        return false;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (read[i].sha1 != missing[i]->sha1)
            return error = read[i].source.string() + " is not the file " + kManifestName +
                           " records (its SHA-1 differs)",
                   false;
        missing[i]->sha256 = read[i].sha256;
    }
    return true;
}

void reportPlan(const ReleasePlan& plan) {
    for (const auto& step : plan.steps) {
        const std::string version = "version " + std::to_string(step.version);
        for (const auto& name : step.dropped)
            note(version + " drops " + name +
                 ": launchers remove it once they applied the step (older launchers keep it)");
        for (const auto& name : step.fileToFolder)
            note(version + ": " + name +
                 " was a file and is a folder now: installations replace the file by the folder");
        for (const auto& name : step.folderToFile)
            note(version + ": " + name +
                 " was a folder and is a file now: installations replace the folder, and "
                 "everything in it, by the file");
        if (step.files.empty() && step.fileToFolder.empty())
            warn("version " + std::to_string(step.version) + " changes no file");
        note("version " + std::to_string(step.version) + ": " + std::to_string(step.files.size()) +
             " changed files");
    }
}

[[nodiscard]] bool buildTree(const ReleaseOptions& options, const TreeSettings& settings,
                             ReleasePlan& plan, const fs::path& staging, const fs::path& output,
                             std::string& error) {
    Staging folder(staging);
    std::error_code ec;
    if (!fs::create_directories(staging, ec))
        return error = "cannot create " + staging.string() + ": " + ec.message(), false;
    TreeWriter writer(options, settings, plan, staging, staging / "work");
    if (!writer.run(error)) return false;
    fs::remove_all(staging / "work", ec);
    if (!write(staging / "nginx.conf", nginxConfig(settings.port), error)) return false;
    fs::rename(staging, output, ec);
    if (ec)
        return error = "cannot move the tree to " + output.string() + ": " + ec.message(), false;
    folder.keep();
    return true;
}

}  // namespace

bool addToTree(const ReleaseOptions& options, const TreeSettings& settings, ReleasePlan& plan,
               const fs::path& tree, const fs::path& work, std::string& error) {
    // keep is not called, so the work folder goes on success and failure alike. The served tree
    // has no such guard and relies on the rollback in run.
    Staging workFolder(work);
    TreeWriter writer(options, settings, plan, tree, work);
    return writer.run(error);
}

void reportSteps(const ReleasePlan& plan) {
    reportPlan(plan);
}

// Pads to at least four digits: 3 gives step_0003 and 12345 gives step_12345. The buffer has room
// for the longest int.
std::string stepName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "step_%04d", version);
    return name;
}

bool makeRelease(const ReleaseOptions& options, std::string& error, bool* usage) {
    if (!checkReleaseInputs(options, error)) return false;
    fs::path output = fs::absolute(options.output).lexically_normal();
    if (!output.has_filename()) output = output.parent_path();
    TreeSettings settings;
    ReleasePlan plan;
    if (!readTreeSettings(options, output, settings, plan, error)) return false;
    if (!checkTreeIdentity(options, settings, options.output, error)) {
        if (usage) *usage = true;
        return false;
    }
    std::vector<std::vector<GameFile>> versions;
    if (!scanVersions(options, versions, error)) return false;
    // A new tree is built in a hidden folder beside it; the clone lists are written inside
    // the tree being built, in a folder removed at the end.
    const fs::path staging =
        output.parent_path() / ("." + output.filename().string() + ".partial-" + randomSuffix());
    const fs::path work = options.add ? output / (".work-" + randomSuffix()) : staging / "work";
    const int first = plan.keptSteps.empty() ? 1 : plan.keptSteps.back().version + 1;
    if (!planSteps(options.versions, std::move(versions), first, options.key, work,
                   options.allowEmpty, plan, error))
        return false;
    if (options.dryRun) {
        printPlan(plan, *options.dryRun);
        return true;
    }
    reportPlan(plan);
    if (!fillMissingDigests(plan, options.threads, error)) return false;
    if (options.add) return addToTree(options, settings, plan, output, work, error);
    return buildTree(options, settings, plan, staging, output, error);
}

std::string nginxConfig(int port) {
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    return "# Serves this release tree on " + listen +
           " only (this machine: tests, a look\n"
           "# before going live; for players, quarn-publish serve-config writes a site). Run\n"
           "# it from the tree:\n"
           "#   nginx -p \"$PWD\" -e logs/error.log -c nginx.conf\n"
           "daemon off;\n"
           "worker_processes 1;\n"
           "pid logs/nginx.pid;\n"
           "error_log logs/error.log;\n"
           "\n"
           "events {\n"
           "    worker_connections 256;\n"
           "}\n"
           "\n"
           "http {\n"
           "    default_type application/octet-stream;\n"
           "    access_log logs/access.log;\n"
           "    sendfile on;\n"
           "    client_body_temp_path tmp/body;\n"
           "    proxy_temp_path tmp/proxy;\n"
           "    fastcgi_temp_path tmp/fastcgi;\n"
           "    uwsgi_temp_path tmp/uwsgi;\n"
           "    scgi_temp_path tmp/scgi;\n"
           "\n"
           "    server {\n"
           "        listen " +
           listen +
           ";\n"
           "        root www;\n"
           "        # Web seeds fetch pieces as byte ranges.\n"
           "        max_ranges 64;\n"
           "        location / {\n"
           "            autoindex off;\n"
           "        }\n"
           "    }\n"
           "}\n";
}

}  // namespace publisher
