#include "publisher/tree_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <cryptopp/sha.h>
#include <libdeflate.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <iterator>
#include <libtorrent/torrent_info.hpp>
#include <memory>

#include "archive/entry_plan.h"
#include "launcher/config/file_drops.h"
#include "launcher/config/file_manifest.h"
#include "launcher/logic/check_value.h"
#include "publisher/file_text.h"
#include "publisher/release.h"
#include "publisher/served_drops.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

using Fault = std::function<void(const std::string&)>;

// What the launcher refuses to download or read (its own bounds).
constexpr std::uint64_t kMaxStepList = 16 << 20;
constexpr std::size_t kMaxStepListLine = 4096;
constexpr std::uint64_t kMaxTorrent = 8 << 20;

bool longLine(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end - start > kMaxStepListLine) return true;
    return text.size() - start > kMaxStepListLine;
}

void checkStepList(ServedTree& tree, const Fault& fault) {
    std::error_code ec;
    if (fs::file_size(tree.root / kStepListPath, ec) > kMaxStepList && !ec)
        return fault(std::string(kStepListPath) + " is larger than the 16 MiB the launcher takes");
    std::string ini, error;
    if (!readRegularFile(tree.root / kStepListPath, ini))
        return fault(std::string(kStepListPath) + " is missing");
    if (longLine(ini))
        return fault(std::string(kStepListPath) + " has a line longer than the launcher takes");
    std::vector<Step> steps;
    if (!readUrlInfo(ini, steps, error))
        return fault(std::string(kStepListPath) + " cannot be read: " + error);
    int before = 0;
    for (const auto& step : steps) {
        if (step.version <= before)
            fault("step " + std::to_string(step.version) + " follows step " +
                  std::to_string(before) + ": versions must rise");
        before = step.version;
        for (const auto& url : {step.torrenturl, step.fileurl})
            if (!fs::is_regular_file(tree.underPds(url)))
                fault("step " + std::to_string(step.version) + ": /pds/" + url + " is missing");
    }
    if (steps.empty()) fault("the step list holds no step");
    tree.steps = std::move(steps);
}

[[nodiscard]] bool pieceMatches(std::ifstream& in, const lt::torrent_info& info,
                                lt::piece_index_t piece, std::vector<char>& buffer) {
    buffer.resize(static_cast<std::size_t>(info.piece_size(piece)));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) return false;
    lt::sha1_hash hash;
    CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(hash.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(buffer.data()),
                                     buffer.size());
    return hash == info.hash_for_piece(piece);
}

void checkTorrents(ServedTree& tree, const Fault& fault) {
    for (const auto& step : tree.steps) {
        const std::string label = "step " + std::to_string(step.version) + ": ";
        const fs::path archive = tree.underPds(step.fileurl);
        std::error_code sizeError;
        if (fs::file_size(tree.underPds(step.torrenturl), sizeError) > kMaxTorrent && !sizeError) {
            fault(label + step.torrenturl + " is larger than the 8 MiB the launcher takes");
            continue;
        }
        lt::error_code ec;
        const lt::torrent_info info(tree.underPds(step.torrenturl).string(), ec);
        if (ec) {
            fault(label + step.torrenturl + " cannot be read: " + ec.message());
            continue;
        }
        const auto size = fs::file_size(archive, sizeError);
        if (sizeError) continue;  // the step list check names the missing archive
        if (info.num_files() != 1 || static_cast<std::uint64_t>(info.total_size()) != size) {
            fault(label + step.torrenturl + " describes " + std::to_string(info.total_size()) +
                  " bytes, the archive holds " + std::to_string(size));
            continue;
        }
        if (info.name() != fs::path(step.fileurl).filename().string())
            fault(label + step.torrenturl + " names the file " + info.name());
        if (info.web_seeds().empty()) fault(label + step.torrenturl + " has no web seed");
        std::ifstream in(archive, std::ios::binary);
        std::vector<char> buffer;
        for (lt::piece_index_t piece(0); piece < info.end_piece(); ++piece)
            if (!pieceMatches(in, info, piece, buffer)) {
                fault(label + "piece " + std::to_string(static_cast<int>(piece)) + " of " +
                      step.torrenturl + " does not match " + step.fileurl);
                break;
            }
    }
}

void checkValues(ServedTree& tree, const Fault& fault) {
    for (const auto& step : tree.steps) {
        const fs::path archive = tree.underPds(step.fileurl);
        std::string digest, cipher, plain;
        if (!logic::fileSha1Hex(archive.string(), digest)) continue;
        if (!logic::decodeBase64(step.validation, cipher) ||
            !logic::decryptCheckValue(cipher, plain))
            fault("step " + std::to_string(step.version) +
                  ": the check value does not decrypt with this key");
        else if (plain != digest)
            fault("step " + std::to_string(step.version) + ": the check value is that of " +
                  plain.append(", the archive's SHA-1 is ").append(digest));
    }
}

// One entry of a step that the archive library writes: a file (with what it installs)
// or a folder.
struct Placed {
    std::string path;
    bool folder = false;
    ServedTree::Installed file;
};

// Each folder above `path`, nearest the root first.
std::vector<std::string> foldersAbove(const std::string& path) {
    std::vector<std::string> above;
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        above.push_back(path.substr(0, slash));
    return above;
}

// A step cannot say that one name is a file and a folder at once: which of the two an
// installation ends up with would depend on the order the library writes them in.
void checkKinds(const std::string& label, const std::vector<Placed>& entries, const Fault& fault) {
    std::set<std::string> files, folders;
    for (const auto& entry : entries) {
        (entry.folder ? folders : files).insert(entry.path);
        for (auto& folder : foldersAbove(entry.path)) folders.insert(std::move(folder));
    }
    for (const auto& name : files)
        if (folders.count(name)) fault(label + "it names " + name + " both a file and a folder");
}

// Takes away what stands at `name` and below it, noting how each file went.
void clearName(ServedTree& tree, const std::string& name, const std::string& how) {
    if (tree.installed.erase(name)) tree.removed[name] = how;
    const std::string prefix = name + '/';
    const auto below = [&](const std::string& path) {
        return path.compare(0, prefix.size(), prefix) == 0;
    };
    for (auto it = tree.installed.lower_bound(prefix);
         it != tree.installed.end() && below(it->first); it = tree.installed.erase(it))
        tree.removed[it->first] = how;
    tree.folders.erase(name);
    for (auto it = tree.folders.lower_bound(prefix); it != tree.folders.end() && below(*it);)
        it = tree.folders.erase(it);
}

// What the archive library makes of a step on any installation: every entry replaces
// whatever stands at its name (a file entry a folder, a folder entry or an entry below
// it a file). So what a step's names hold afterwards does not depend on what the
// installation held before, and one pass from an empty tree shows what every version
// reached from any earlier one holds.
void applyStep(ServedTree& tree, int version, const std::vector<Placed>& entries) {
    const std::string step = "step " + std::to_string(version) + " takes away (it ";
    for (const auto& entry : entries) {
        for (const auto& folder : foldersAbove(entry.path)) {
            if (tree.folders.count(folder)) continue;
            clearName(tree, folder, step + "makes " + folder + " a folder)");
            tree.folders.insert(folder);
        }
        if (entry.folder) {
            if (tree.folders.count(entry.path)) continue;
            clearName(tree, entry.path, step + "makes " + entry.path + " a folder)");
            tree.folders.insert(entry.path);
            continue;
        }
        if (tree.folders.count(entry.path))
            clearName(tree, entry.path,
                      step + "puts the file " + entry.path + " in place of the folder)");
        tree.installed[entry.path] = entry.file;
        tree.removed.erase(entry.path);
    }
}

// What an installation loses once it applied the step: the files it drops. A step that
// drops a name it installs itself contradicts itself (the launcher would remove it).
void applyDrops(ServedTree& tree, int version, const std::vector<Placed>& placed,
                const Fault& fault) {
    const auto drops = tree.drops.find(version);
    if (drops == tree.drops.end()) return;
    std::set<std::string> installs;
    for (const auto& entry : placed) installs.insert(entry.path);
    for (const auto& path : drops->second) {
        if (installs.count(path)) {
            fault("step " + std::to_string(version) + " installs " + path + " and drops it");
            continue;
        }
        if (tree.installed.erase(path))
            tree.removed[path] = "step " + std::to_string(version) + " drops";
    }
}

// Reads every entry as the archive library would judge it, and what it installs.
void checkArchive(ServedTree& tree, const Step& step, const Fault& fault) {
    const std::string label = "step " + std::to_string(step.version) + ": ";
    const fs::path path = tree.underPds(step.fileurl);
    if (!fs::is_regular_file(path)) return;
    std::unique_ptr<archive, int (*)(archive*)> zip(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 16) != ARCHIVE_OK)
        return fault(label + step.fileurl +
                     " is not a readable ZIP: " + archive_error_string(zip.get()));
    archive_entry* entry = nullptr;
    std::vector<char> buffer(1 << 16);
    std::vector<Placed> placed;
    int result;
    while ((result = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
        const unpack::EntryPlan plan = unpack::planEntry(entry, "*");
        if (plan.kind == unpack::EntryPlan::Kind::refused) {
            fault(label + step.fileurl + ": entry \"" + plan.name + "\" would be refused (" +
                  (plan.refusal ? plan.refusal : "refused") + ")");
            continue;
        }
        if (plan.kind == unpack::EntryPlan::Kind::directory)
            placed.push_back({plan.path, true, {}});
        if (plan.kind != unpack::EntryPlan::Kind::file) continue;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        la_ssize_t got;
        while ((got = archive_read_data(zip.get(), buffer.data(), buffer.size())) > 0) {
            crc = libdeflate_crc32(crc, buffer.data(), static_cast<std::size_t>(got));
            size += static_cast<std::uint64_t>(got);
        }
        if (got < 0) {
            fault(label + step.fileurl + ": entry \"" + plan.name +
                  "\" is damaged: " + archive_error_string(zip.get()));
            return;
        }
        placed.push_back({plan.path, false, {~crc, size, archive_entry_perm(entry) & 0777u}});
    }
    if (result != ARCHIVE_EOF)
        fault(label + step.fileurl + " is damaged: " + archive_error_string(zip.get()));
    checkKinds(label + step.fileurl + ": ", placed, fault);
    applyStep(tree, step.version, placed);
    applyDrops(tree, step.version, placed, fault);
}

// The list of dropped files: readable, and of listed steps only (a launcher would never
// apply the others).
void readDrops(ServedTree& tree, const Fault& fault) {
    const fs::path path = tree.root / kFileDropsPath;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;  // a tree made before drops
    std::string text, problem;
    if (!readRegularFile(path, text)) return fault(std::string(kFileDropsPath) + " cannot be read");
    const auto drops = config::drops::parse(text, problem);
    if (!drops) return fault(std::string(kFileDropsPath) + " cannot be read: " + problem);
    std::set<int> listed;
    for (const auto& step : tree.steps) listed.insert(step.version);
    for (const auto& drop : *drops) {
        if (!listed.count(drop.version)) {
            fault(std::string(kFileDropsPath) + " drops " + drop.path + " with version " +
                  std::to_string(drop.version) + ", which the step list lacks");
            continue;
        }
        tree.drops[drop.version].push_back(drop.path);
    }
}

void checkArchives(ServedTree& tree, const Fault& fault) {
    readDrops(tree, fault);
    for (const auto& step : tree.steps) checkArchive(tree, step, fault);
}

void checkFileList(ServedTree& tree, const Fault& fault) {
    std::error_code ec;
    if (fs::file_size(tree.root / kFileListPath, ec) > kMaxFileListBytes && !ec)
        return fault(std::string(kFileListPath) + " is larger than the 64 MiB the launcher takes");
    std::string packed, raw, error;
    if (!readRegularFile(tree.root / kFileListPath, packed))
        return fault(std::string(kFileListPath) + " is missing");
    if (!unpackFileList(packed, tree.mask, raw, error) || !parseFileList(raw, tree.fileList, error))
        return fault(std::string(kFileListPath) + " cannot be read: " + error +
                     " (is --mask the launcher's?)");
    for (const auto& entry : tree.fileList) {
        const auto installed = tree.installed.find(entry.name);
        const auto removed = tree.removed.find(entry.name);
        if (installed == tree.installed.end() && removed != tree.removed.end())
            fault("the file list names " + entry.name + ", which " + removed->second);
        else if (installed == tree.installed.end())
            fault("the file list names " + entry.name + ", which no step installs");
        else if (installed->second.crc != entry.crc ||
                 static_cast<std::uint32_t>(installed->second.size) != entry.size)
            fault("the file list's " + entry.name + " is not the one the steps install");
        // One read of the copy for both the file list and the file manifest.
        GameFile repair;
        repair.source = tree.root / kRealFolder / entry.name;
        std::error_code ec;
        repair.size = fs::file_size(repair.source, ec);
        std::string error;
        if (ec || !digestFile(repair, error)) {
            fault("the repair copy /pds/Real/" + entry.name + " is missing");
            continue;
        }
        tree.repairs[entry.name] = {repair.size, repair.sha256};
        if (repair.crc != entry.crc || static_cast<std::uint32_t>(repair.size) != entry.size)
            fault("the repair copy /pds/Real/" + entry.name + " differs from the file list");
    }
}

// Reads the served manifest through the launcher's reader; false (and a fault) when it
// cannot be read.
[[nodiscard]] bool readFileManifest(const fs::path& path,
                                    std::vector<config::manifest::Entry>& entries, int& version,
                                    const Fault& fault) {
    const std::string name = std::string(kFileManifestPath);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fault(name + " is missing"), false;
    config::manifest::Reader reader(
        [&](const config::manifest::Entry& entry) { entries.push_back(entry); });
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!reader.feed(buffer.data(), static_cast<std::size_t>(in.gcount()))) break;
    }
    if (in.bad()) return fault(name + " cannot be read"), false;
    if (!reader.finish()) return fault(name + " cannot be read: " + reader.problem()), false;
    version = reader.version();
    return true;
}

// The manifest names the files of the file list, each as the steps install it (size and
// mode: the launcher gives a repaired file the manifest's mode) and as its repair copy
// holds it (size and SHA-256).
void checkFileManifest(ServedTree& tree, const Fault& fault) {
    std::vector<config::manifest::Entry> entries;
    int version = 0;
    if (!readFileManifest(tree.root / kFileManifestPath, entries, version, fault)) return;
    if (!tree.steps.empty() && version != tree.steps.back().version)
        fault("the file manifest describes version " + std::to_string(version) +
              ", the step list ends at " + std::to_string(tree.steps.back().version));
    std::map<std::string, const FileListEntry*> listed;
    for (const auto& entry : tree.fileList) listed[entry.name] = &entry;
    for (const auto& entry : entries) {
        const std::string& name = entry.path;
        const auto inList = listed.find(name);
        if (inList == listed.end()) {
            fault("the file manifest names " + name + ", which the file list lacks");
            continue;
        }
        listed.erase(inList);
        const auto installed = tree.installed.find(name);
        if (installed != tree.installed.end() && installed->second.size != entry.file.size)
            fault("the file manifest's size of " + name + " is not the one the steps install");
        if (installed != tree.installed.end() && installed->second.mode != entry.mode) {
            char modes[64];
            std::snprintf(modes, sizeof modes, " (%04o, the steps install %04o)", entry.mode,
                          installed->second.mode);
            fault("the file manifest's mode of " + name + " is not the one the steps install" +
                  modes);
        }
        const auto repair = tree.repairs.find(name);
        if (repair == tree.repairs.end()) continue;  // the file list check names it
        if (repair->second.first != entry.file.size || repair->second.second != entry.file.sha256)
            fault("the repair copy /pds/Real/" + name + " differs from the file manifest");
    }
    for (const auto& [name, entry] : listed)
        fault("the file manifest lacks " + name + ", which the file list names");
}

// The clone update: the newest clone list's check value for each file it names decrypts
// to the SHA-1 of the server's copy below Update/Files_2/pure/.
void checkCloneList(ServedTree& tree, const Fault& fault) {
    const fs::path list = tree.root / kRealFolder / "launcher/clone/launcher.cfg";
    if (!fs::is_regular_file(list)) return;
    boost::property_tree::ptree root;
    try {
        boost::property_tree::read_xml(list.string(), root);
    } catch (const std::exception& e) {
        return fault("launcher/clone/launcher.cfg cannot be read: " + std::string(e.what()));
    }
    for (const auto& [tag, entry] : root.get_child("filelist", {})) {
        if (tag != "file") continue;
        const std::string name = entry.get<std::string>("<xmlattr>.name", "");
        const fs::path copy =
            tree.root / "www/Update/Files_2/pure" / fs::path(name).relative_path();
        std::string digest, cipher, plain;
        if (!logic::fileSha1Hex(copy.string(), digest)) {
            fault("the clone list names " + name + ", which /Update/Files_2/pure/ lacks");
            continue;
        }
        if (!logic::decodeBase64(entry.get<std::string>("<xmlattr>.check", ""), cipher) ||
            !logic::decryptCheckValue(cipher, plain) || plain != digest)
            fault(std::string("the clone list's check value of ")
                      .append(name)
                      .append(" does not match /Update/Files_2/pure")
                      .append(name));
    }
}

}  // namespace

std::vector<TreeCheck> treeChecks() {
    return {
        {"step list", checkStepList},   {"torrents", checkTorrents},
        {"check values", checkValues},  {"archives", checkArchives},
        {"file list", checkFileList},   {"file manifest", checkFileManifest},
        {"clone list", checkCloneList},
    };
}

std::size_t verifyTree(ServedTree& tree, const std::vector<TreeCheck>& checks, std::FILE* out) {
    std::size_t faults = 0;
    for (const auto& check : checks) {
        std::size_t before = faults;
        check.run(tree, [&](const std::string& line) {
            ++faults;
            std::fprintf(out, "%s: %s\n", check.name, line.c_str());
        });
        if (faults == before) std::fprintf(out, "%s: ok\n", check.name);
    }
    return faults;
}

}  // namespace publisher
