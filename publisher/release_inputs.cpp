#include "publisher/release_inputs.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <libtorrent/torrent_info.hpp>
#include <set>

#include "publisher/file_text.h"
#include "publisher/keys.h"
#include "publisher/manifest.h"
#include "publisher/progress.h"
#include "publisher/torrent_maker.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

// The absolute form without "." or ".." parts and without a "/" at the end.
fs::path normal(const fs::path& path) {
    fs::path full = fs::absolute(path).lexically_normal();
    return full.has_filename() ? full : full.parent_path();
}

bool inside(const fs::path& inner, const fs::path& outer) {
    const auto relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

[[nodiscard]] bool checkServers(const std::vector<std::string>& servers, std::string& error) {
    for (const auto& server : servers)
        if (server.empty() || server.back() == '/' ||
            (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) ||
            server.find_first_of(" \t\r\n") != std::string::npos)
            return error = "server address \"" + server +
                           "\" must be an http:// or https:// address without \"/\" at its end",
                   false;
    return true;
}

[[nodiscard]] bool checkTrackers(const std::vector<std::string>& trackers, std::string& error) {
    for (const auto& tracker : trackers)
        if (!plausibleTracker(tracker))
            return error = "tracker \"" + tracker +
                           "\" must be an http://, https:// or udp:// announce address",
                   false;
    return true;
}

// The web-seed bases of a step's torrent: its seeds less "/pds/steps/NAME.zip".
[[nodiscard]] bool serversOfTorrent(const fs::path& torrent, std::vector<std::string>& servers,
                                    std::string& error) {
    lt::error_code ec;
    const lt::torrent_info info(torrent.string(), ec);
    if (ec) return error = torrent.string() + ": " + ec.message(), false;
    for (const auto& seed : info.web_seeds()) {
        const auto at = seed.url.rfind("/pds/");
        if (at != std::string::npos) servers.push_back(seed.url.substr(0, at));
    }
    if (servers.empty()) return error = torrent.string() + " names no web seed", false;
    return true;
}

// For a tree made before manifests were kept: its repair copies are the newest version.
[[nodiscard]] bool describeOldTree(const fs::path& tree, const ReleaseOptions& options,
                                   Manifest& manifest, std::string& error) {
    note(tree.string() + ": reading its newest version from " + kRealFolder);
    if (!collectGameFiles(tree / kRealFolder, manifest.files, error)) return false;
    std::vector<GameFile*> files;
    for (auto& file : manifest.files) files.push_back(&file);
    return digestFiles(files, options.threads, "reading the served version", error);
}

}  // namespace

bool checkReleaseInputs(const ReleaseOptions& options, std::string& error) {
    if (options.versions.empty()) return error = "no game folders given", false;
    if (options.port < 1 || options.port > 65535) return error = "port must be 1 to 65535", false;
    if (!checkServers(options.servers, error) || !checkTrackers(options.trackers, error))
        return false;
    if (options.newTrackers && !options.add)
        return error = "--new-tracker is for --add: a new tree takes the --tracker given", false;
    if (options.output.empty() || options.output == "-")
        return error = "the release is a folder: name it (standard output cannot hold it)", false;
    const fs::path output = normal(options.output);
    std::error_code ec;
    std::set<fs::path> seen;
    for (const auto& folder : options.versions) {
        if (!fs::is_directory(folder, ec))
            return error = "game folder " + folder.string() + " is not a folder", false;
        const fs::path full = normal(folder);
        if (!seen.insert(full).second)
            return error = "game folder " + folder.string() + " is given twice", false;
        if (inside(output, full) || inside(full, output) || full == output)
            return error = "the tree " + options.output.string() + " and the game folder " +
                           folder.string() + " must not lie inside one another",
                   false;
    }
    if (options.add) {
        if (!fs::is_regular_file(output / kStepListPath, ec))
            return error = options.output.string() + " is not a release tree (no " + kStepListPath +
                           ")",
                   false;
        return true;
    }
    if (fs::exists(fs::symlink_status(output, ec)))
        return error = options.output.string() + " exists already (--add adds versions to a tree)",
               false;
    if (!fs::is_directory(output.parent_path(), ec))
        return error = "the folder of " + options.output.string() + " does not exist", false;
    return true;
}

bool readTreeSettings(const ReleaseOptions& options, const fs::path& tree, TreeSettings& settings,
                      ReleasePlan& plan, std::string& error) {
    settings.port = options.port;
    settings.mask = options.mask;
    settings.servers = options.servers;
    settings.trackers = options.trackers;
    if (settings.servers.empty())
        settings.servers = {"http://127.0.0.1:" + std::to_string(options.port)};
    if (!options.add) return true;

    std::string ini;
    if (!readRegularFile(tree / kStepListPath, ini) || !readUrlInfo(ini, plan.keptSteps, error))
        return error = tree.string() + ": the step list cannot be read: " + error, false;
    if (plan.keptSteps.empty()) return error = tree.string() + " lists no step", false;
    const int served = plan.keptSteps.back().version;

    Manifest manifest;
    std::string text;
    if (readRegularFile(tree / kManifestName, text)) {
        if (!parseManifest(text, tree / kRealFolder, manifest, error))
            return error = (tree / kManifestName).string() + ": " + error, false;
        if (manifest.version > served)
            return error = tree.string() + ": the step list ends at version " +
                           std::to_string(served) + " but " + kManifestName + " records version " +
                           std::to_string(manifest.version),
                   false;
        // A publish killed after its lists were out and before its record: the served
        // version is read from its repair copies, the keys and servers are the record's.
        if (manifest.version < served) {
            warn((tree / kManifestName).string() + " records version " +
                 std::to_string(manifest.version) + ", the step list ends at " +
                 std::to_string(served) + " (a publish was cut short after its lists were out)");
            manifest.files.clear();
            if (!describeOldTree(tree, options, manifest, error)) return false;
        }
    } else {
        // Without a record, the mask given must be the one the served list was made with.
        std::string packed, raw, listError;
        if (!readRegularFile(tree / kFileListPath, packed) ||
            !unpackFileList(packed, options.mask, raw, listError))
            return error = (tree / kFileListPath).string() +
                           " does not unpack with this mask (give the tree's --mask): " + listError,
                   false;
        manifest.port = options.port;
        manifest.mask = options.mask;
        if (!serversOfTorrent(tree / "www/pds" / plan.keptSteps.back().torrenturl, manifest.servers,
                              error) ||
            !describeOldTree(tree, options, manifest, error))
            return false;
    }
    settings.port = manifest.port;
    settings.treeServers = manifest.servers;
    settings.treeTrackers = manifest.trackers;
    settings.checkKey = manifest.checkKey;
    settings.releaseKey = manifest.releaseKey;
    if (!options.maskGiven) settings.mask = manifest.mask;
    if (options.servers.empty()) settings.servers = manifest.servers;
    if (options.trackers.empty() && !options.newTrackers) settings.trackers = manifest.trackers;
    plan.base = std::move(manifest.files);
    return true;
}

bool isLoopbackServer(const std::string& server) {
    std::string host = server.substr(server.find("://") + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    if (host.rfind('[', 0) == 0) {
        host = host.substr(1, host.find(']') - 1);
        return host == "::1" || host == "::" || host == "0:0:0:0:0:0:0:1";
    }
    host = host.substr(0, host.find(':'));
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0") return true;
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool checkTreeIdentity(const ReleaseOptions& options, const TreeSettings& settings,
                       const fs::path& tree, std::string& error) {
    for (const auto& server : settings.servers)
        if (isLoopbackServer(server) && !options.allowLoopback)
            return error = "the web seeds would be on " + server +
                           ", a loopback address: players on other machines would wait for "
                           "ever. Give --server with the address players reach (or "
                           "--allow-loopback for a test on this machine)",
                   false;
    for (const auto& tracker : settings.trackers)
        if (isLoopbackServer(tracker) && !options.allowLoopback)
            return error = "the tracker " + tracker +
                           " is on a loopback address: players on other machines would find "
                           "no peer through it. Give --tracker with the address players reach "
                           "(or --allow-loopback for a test on this machine)",
                   false;
    if (!options.add) return true;
    const std::string name = tree.string();
    const std::string checkKey = checkKeyFingerprint(options.key);
    if (!settings.checkKey.empty() && settings.checkKey != checkKey && !options.newKeys)
        return error = "the check key (fingerprint " + checkKey + ") is not the one " + name +
                       " was published with (" + settings.checkKey +
                       "): installed launchers would refuse every new step. Give --new-keys "
                       "only when launchers built with the new key are out",
               false;
    const std::string releaseKey =
        options.signing ? releaseKeyFingerprint(publicHalf(options.signing->key)) : kUnsignedTree;
    if (!settings.releaseKey.empty() && settings.releaseKey != kUnsignedTree &&
        settings.releaseKey != releaseKey && !options.newKeys)
        return error = (options.signing ? "the release key (fingerprint " + releaseKey +
                                              ") is not the one " + name + " is signed with ("
                                        : "--unsigned would take away the statement " + name +
                                              " is signed with (") +
                       settings.releaseKey +
                       "): installed launchers would refuse the tree. Give --new-keys only "
                       "when launchers built for it are out",
               false;
    if (!options.servers.empty() && !settings.treeServers.empty() &&
        options.servers != settings.treeServers && !options.newServer) {
        std::string served;
        for (const auto& server : settings.treeServers) served += " " + server;
        return error = name + " serves its web seeds from" + served +
                       "; give --new-server to put the new steps' seeds elsewhere (the "
                       "steps published before keep theirs)",
               false;
    }
    if (!options.trackers.empty() && options.trackers != settings.treeTrackers &&
        !options.newTrackers) {
        std::string served;
        for (const auto& tracker : settings.treeTrackers) served += " " + tracker;
        return error = name +
                       (served.empty() ? std::string(" names no tracker in its torrents")
                                       : " names the trackers" + served) +
                       "; give --new-tracker to name others in the new steps' torrents (the "
                       "steps published before keep theirs)",
               false;
    }
    if (settings.checkKey.empty() || settings.releaseKey.empty())
        note(name + " records no keys yet: it keeps these from now on");
    return true;
}

bool scanVersions(const ReleaseOptions& options, std::vector<std::vector<GameFile>>& versions,
                  std::string& error) {
    versions.assign(options.versions.size(), {});
    std::vector<GameFile*> all;
    for (std::size_t i = 0; i < options.versions.size(); ++i) {
        std::size_t ignored = 0;
        if (!collectGameFiles(options.versions[i], versions[i], error, options.ignore, &ignored))
            return false;
        if (ignored > 0)
            note(options.versions[i].string() + ": " + std::to_string(ignored) +
                 " files and folders ignored");
        for (auto& file : versions[i]) {
            if (!checkFileListName(file.name, error)) return false;
            if (file.name.find_first_of("\r\n") != std::string::npos)
                return error = "\"" + file.name + "\": a name with a line break cannot be listed",
                       false;
            all.push_back(&file);
        }
    }
    return digestFiles(all, options.threads,
                       "reading " + std::to_string(options.versions.size()) + " versions", error);
}

}  // namespace publisher
