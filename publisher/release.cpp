#include "publisher/release.h"

#include <cstdio>
#include <map>
#include <random>

#include "publisher/output_file.h"
#include "publisher/progress.h"
#include "publisher/step_archive.h"
#include "publisher/text_formats.h"
#include "publisher/torrent_maker.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

constexpr char kCloneListName[] = "launcher/clone/launcher.cfg";
constexpr char kCloneExe[] = "quarn.exe";

// A folder that is removed again unless it was kept.
class Staging {
public:
    explicit Staging(fs::path path) : path_(std::move(path)) {}
    ~Staging() {
        std::error_code ignored;
        if (!kept_) fs::remove_all(path_, ignored);
    }
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool kept_ = false;
};

using FileSet = std::map<std::string, GameFile>;

class Builder {
public:
    Builder(const ReleaseOptions& options, fs::path root)
        : options_(options), root_(std::move(root)) {}

    bool run(std::string& error) {
        www_ = root_ / "www";
        for (const char* folder :
             {"Update/Files/pure", "Update/Files_2/pure", "pds/torrents", "pds/steps", "pds/Real"})
            if (!makeFolder(www_ / folder, error)) return false;
        if (!makeFolder(root_ / "logs", error) || !makeFolder(root_ / "tmp", error)) return false;

        FileSet previous;
        std::vector<Step> steps;
        for (std::size_t i = 0; i < options_.versions.size(); ++i) {
            const int version = static_cast<int>(i) + 1;
            FileSet current;
            if (!readVersion(options_.versions[i], version, previous, current, error)) return false;
            Step step;
            if (!makeStep(version, previous, current, step, error)) return false;
            steps.push_back(std::move(step));
            previous = std::move(current);
        }

        std::string ini;
        if (!renderUrlInfo(steps, ini, error)) return false;
        if (!write(www_ / "Update/Files/pure/urlinfo_new.ini", ini, error)) return false;
        if (!publishNewest(previous, error)) return false;
        if (options_.signing && !signReleaseTree(www_, steps, *options_.signing, error))
            return false;
        if (!write(root_ / "nginx.conf", nginxConfig(options_.port), error)) return false;
        std::error_code ec;
        fs::remove_all(root_ / "work", ec);
        return true;
    }

private:
    static bool makeFolder(const fs::path& path, std::string& error) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) return error = "cannot create " + path.string() + ": " + ec.message(), false;
        return true;
    }

    static bool write(const fs::path& path, const std::string& content, std::string& error) {
        error = writeFileAtomically(path, content);
        return error.empty();
    }

    // The files of one version, with the clone list the launcher carries for quarn.exe.
    bool readVersion(const fs::path& folder, int version, const FileSet& previous, FileSet& current,
                     std::string& error) {
        std::vector<GameFile> files;
        if (!collectGameFiles(folder, files, error)) return false;
        for (auto& file : files) current.emplace(file.name, std::move(file));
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
            sameContent(oldExe->second.source, exe->second.source)) {
            current[kCloneListName] = oldList->second;
            return true;
        }
        std::string check, xml;
        if (!fileCheckValue(options_.key, exe->second.source, check, error)) return false;
        if (!renderLauncherCfg({{std::string("/") + kCloneExe, check}}, xml, error)) return false;
        const fs::path list = root_ / "work" / std::to_string(version) / kCloneListName;
        if (!makeFolder(list.parent_path(), error) || !write(list, xml, error)) return false;
        current[kCloneListName] = GameFile{kCloneListName, list, xml.size()};
        return true;
    }

    bool makeStep(int version, const FileSet& previous, const FileSet& current, Step& step,
                  std::string& error) {
        std::vector<GameFile> changed;
        for (const auto& [name, file] : current) {
            const auto old = previous.find(name);
            if (old == previous.end() || !sameContent(old->second.source, file.source) ||
                shippedPermissions(old->second.source) != shippedPermissions(file.source))
                changed.push_back(file);
        }
        for (const auto& [name, file] : previous)
            if (!current.count(name))
                warn("version " + std::to_string(version) + " drops " + name +
                     ": steps only add and replace files, so installations keep it");
        if (changed.empty()) warn("version " + std::to_string(version) + " changes no file");
        note("version " + std::to_string(version) + ": " + std::to_string(changed.size()) +
             " changed files");

        const std::string name = stepName(version);
        step.version = version;
        step.fileurl = std::string(kStepFolder) + "/" + name + ".zip";
        step.torrenturl = std::string(kTorrentFolder) + "/" + name + ".torrent";
        const fs::path archive = www_ / "pds" / step.fileurl;
        if (!packStepArchive(changed, archive, error)) return false;
        std::vector<std::string> seeds;
        for (const auto& server : servers()) seeds.push_back(server + "/pds/" + step.fileurl);
        if (!makeTorrent(archive, seeds, www_ / "pds" / step.torrenturl, error)) return false;
        return fileCheckValue(options_.key, archive, step.validation, error);
    }

    bool publishNewest(const FileSet& newest, std::string& error) {
        std::vector<GameFile> files;
        for (const auto& [name, file] : newest) files.push_back(file);
        std::vector<FileListEntry> entries;
        if (!makeFileList(files, entries, error)) return false;
        if (!write(www_ / "Update/Files/pure/FileInfo.dat",
                   packFileList(serializeFileList(entries), options_.mask), error))
            return false;
        for (const auto& file : files) {
            const fs::path target = www_ / "pds/Real" / file.name;
            if (!makeFolder(target.parent_path(), error) || !place(file.source, target, error))
                return false;
        }
        const auto exe = newest.find(kCloneExe);
        return exe == newest.end() ||
               place(exe->second.source, www_ / "Update/Files_2/pure" / kCloneExe, error);
    }

    // A hard link where the file system allows it (game data is large), else a copy.
    static bool place(const fs::path& source, const fs::path& target, std::string& error) {
        std::error_code ec;
        fs::create_hard_link(source, target, ec);
        if (!ec) return true;
        fs::copy_file(source, target, ec);
        if (ec) return error = "cannot copy " + source.string() + ": " + ec.message(), false;
        return true;
    }

    std::vector<std::string> servers() const {
        if (!options_.servers.empty()) return options_.servers;
        return {"http://127.0.0.1:" + std::to_string(options_.port)};
    }

    const ReleaseOptions& options_;
    fs::path root_;
    fs::path www_;
};

}  // namespace

std::string stepName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "step_%04d", version);
    return name;
}

bool makeRelease(const ReleaseOptions& options, std::string& error) {
    if (options.versions.empty()) return error = "no game folders given", false;
    if (options.port < 1 || options.port > 65535) return error = "port must be 1 to 65535", false;
    for (const auto& server : options.servers)
        if (server.empty() || server.back() == '/')
            return error = "server address \"" + server + "\" must not end in \"/\"", false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(options.output, ec)))
        return error = options.output.string() + " exists already", false;
    const fs::path output = fs::absolute(options.output);
    Staging staging(output.parent_path() / ("." + output.filename().string() + ".partial-" +
                                            std::to_string(std::random_device{}() % 1000000)));
    if (!fs::create_directories(staging.path(), ec))
        return error = "cannot create " + staging.path().string() + ": " + ec.message(), false;
    Builder builder(options, staging.path());
    if (!builder.run(error)) return false;
    fs::rename(staging.path(), output, ec);
    if (ec)
        return error = "cannot move the tree to " + output.string() + ": " + ec.message(), false;
    staging.keep();
    return true;
}

std::string nginxConfig(int port) {
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    return "# Serves this release tree on " + listen +
           " only. Run it from the tree:\n"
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
