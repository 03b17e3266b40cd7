#include "publisher/tree_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <cryptopp/sha.h>
#include <libdeflate.h>

#include <algorithm>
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
#include "publisher/json_writer.h"
#include "publisher/progress.h"
#include "publisher/release.h"
#include "publisher/release_inputs.h"
#include "publisher/served_drops.h"
#include "publisher/torrent_maker.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

using Sink = FaultSink;

// Two digests as a message shows them: "A…, B…" cut where they are told apart at a
// glance, at 16 digits or four past the first that differs.
std::string twoDigests(const std::string& first, const char* between, const std::string& second) {
    std::size_t differ = 0;
    while (differ < first.size() && differ < second.size() && first[differ] == second[differ])
        ++differ;
    const std::size_t shown = std::max<std::size_t>(16, differ + 4);
    const auto cut = [&](const std::string& hex) {
        return hex.size() > shown ? hex.substr(0, shown) + "\u2026" : hex;
    };
    return cut(first) + between + cut(second);
}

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

void checkStepList(ServedTree& tree, const Sink& fault) {
    const std::string list = kStepListPath;
    // Until the steps are read, what they install is not known.
    tree.unreadableStep = list;
    std::error_code ec;
    if (fs::file_size(tree.root / kStepListPath, ec) > kMaxStepList && !ec)
        return fault("list-too-large", list,
                     list + " is larger than the 16 MiB the launcher takes");
    std::string ini, error;
    if (!readRegularFile(tree.root / kStepListPath, ini))
        return fault("list-missing", list, list + " is missing");
    if (longLine(ini))
        return fault("list-line-too-long", list,
                     list + " has a line longer than the launcher takes");
    std::vector<Step> steps;
    if (!readUrlInfo(ini, steps, error))
        return fault("list-unreadable", list, list + " cannot be read: " + error);
    int before = 0;
    for (const auto& step : steps) {
        if (step.version <= before)
            fault("versions-not-rising", list,
                  "step " + std::to_string(step.version) + " follows step " +
                      std::to_string(before) + ": versions must rise");
        before = step.version;
        for (const auto& url : {step.torrenturl, step.fileurl})
            if (!fs::is_regular_file(tree.underPds(url)))
                fault("file-missing", ServedTree::pdsPath(url),
                      "step " + std::to_string(step.version) + ": /pds/" + url +
                          (fs::exists(tree.underPds(url)) ? " is not a file" : " is missing"));
    }
    if (steps.empty()) fault("no-steps", list, "the step list holds no step");
    tree.steps = std::move(steps);
    if (!tree.steps.empty()) tree.unreadableStep.clear();
}

std::string hexOf(const lt::sha1_hash& hash) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : hash) {
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 15];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// The first piece of `info` whose SHA-1 the archive's bytes do not give, with both
// digests (hex), or -1 when all match.
int firstBadPiece(const fs::path& archive, const lt::torrent_info& info, std::string& stated,
                  std::string& served) {
    std::ifstream in(archive, std::ios::binary);
    std::vector<char> buffer;
    for (lt::piece_index_t piece(0); piece < info.end_piece(); ++piece) {
        buffer.resize(static_cast<std::size_t>(info.piece_size(piece)));
        if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            buffer.resize(static_cast<std::size_t>(in.gcount()));
        lt::sha1_hash hash;
        CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(hash.data()),
                                         reinterpret_cast<const CryptoPP::byte*>(buffer.data()),
                                         buffer.size());
        if (hash == info.hash_for_piece(piece)) continue;
        stated = hexOf(info.hash_for_piece(piece));
        served = hexOf(hash);
        return static_cast<int>(piece);
    }
    return -1;
}

// What a step's check value says of its archive: "" when it agrees with the archive's
// SHA-1 (or there is no archive to compare), else the SHA-1 it states, or "?" when it
// does not decrypt. `digest` gets the archive's SHA-1.
std::string checkValueDisagrees(const ServedTree& tree, const Step& step, std::string& digest) {
    std::string cipher, plain;
    if (!logic::fileSha1Hex(tree.underPds(step.fileurl).string(), digest)) return "";
    if (!logic::decodeBase64(step.validation, cipher) || !logic::decryptCheckValue(cipher, plain))
        return "?";
    return plain == digest ? "" : plain;
}

// A torrent and its archive disagree. The check value is a second witness of the
// archive's bytes: when it disagrees too, the archive is what changed; when it agrees,
// the torrent is. (With the signed statement, that check has decided before.)
void torrentDisagrees(ServedTree& tree, const Step& step, const std::string& torrentFault,
                      const Sink& fault) {
    const std::string archive = ServedTree::pdsPath(step.fileurl);
    std::string digest;
    const std::string stated = checkValueDisagrees(tree, step, digest);
    if (stated.empty() || stated == "?") {
        fault("torrent-differs", ServedTree::pdsPath(step.torrenturl), torrentFault);
        return;
    }
    fault("archive-differs", archive,
          archive + ": its SHA-1 differs from the one its check value states (served " +
              twoDigests(digest, ", stated ", stated) +
              "), and its torrent does not describe it either");
    tree.fold(archive, "its torrent's pieces");
}

void checkTorrents(ServedTree& tree, const Sink& fault) {
    for (const auto& step : tree.steps) {
        const std::string label = "step " + std::to_string(step.version) + ": ";
        const std::string torrentPath = ServedTree::pdsPath(step.torrenturl);
        const std::string archivePath = ServedTree::pdsPath(step.fileurl);
        const fs::path archive = tree.underPds(step.fileurl);
        std::error_code sizeError;
        if (fs::file_size(tree.underPds(step.torrenturl), sizeError) > kMaxTorrent && !sizeError) {
            fault("torrent-too-large", torrentPath,
                  label + step.torrenturl + " is larger than the 8 MiB the launcher takes");
            continue;
        }
        lt::error_code ec;
        const lt::torrent_info info(tree.underPds(step.torrenturl).string(), ec);
        if (ec) {
            if (!fs::exists(tree.underPds(step.torrenturl))) continue;  // the step list names it
            fault("torrent-unreadable", torrentPath,
                  label + step.torrenturl + " cannot be read: " + ec.message());
            continue;
        }
        if (info.name() != fs::path(step.fileurl).filename().string())
            fault("torrent-names-another-file", torrentPath,
                  label + step.torrenturl + " names the file " + info.name());
        if (info.web_seeds().empty())
            fault("torrent-without-web-seed", torrentPath,
                  label + step.torrenturl + " has no web seed");
        for (const auto& tracker : info.trackers()) {
            if (!plausibleTracker(tracker.url)) {
                fault("torrent-tracker-unusable", torrentPath,
                      label + step.torrenturl + " names the tracker \"" + tracker.url +
                          "\", not an http://, https:// or udp:// announce address");
            } else if (isLoopbackServer(tracker.url)) {
                const std::string warning = "the step torrents name the tracker " + tracker.url +
                                            ", a loopback address: players on other machines "
                                            "find no peer through it";
                if (std::find(tree.warnings.begin(), tree.warnings.end(), warning) ==
                    tree.warnings.end()) {
                    tree.warnings.push_back(warning);
                    warn(warning);
                }
            }
        }
        const auto size = fs::file_size(archive, sizeError);
        if (sizeError) continue;  // the step list check names the missing archive
        if (tree.faulted(archivePath)) {
            tree.fold(archivePath, "its torrent's pieces");
            continue;
        }
        if (info.num_files() != 1 || static_cast<std::uint64_t>(info.total_size()) != size) {
            torrentDisagrees(tree, step,
                             label + step.torrenturl + " describes " +
                                 std::to_string(info.total_size()) + " bytes, the archive holds " +
                                 std::to_string(size),
                             fault);
            continue;
        }
        std::string stated, served;
        const int piece = firstBadPiece(archive, info, stated, served);
        if (piece >= 0)
            torrentDisagrees(tree, step,
                             label + "the SHA-1 of piece " + std::to_string(piece) + " of " +
                                 step.torrenturl + " differs from " + step.fileurl +
                                 "'s (torrent " + twoDigests(stated, ", archive ", served) + ")",
                             fault);
    }
}

void checkValues(ServedTree& tree, const Sink& fault) {
    for (const auto& step : tree.steps) {
        const std::string archive = ServedTree::pdsPath(step.fileurl);
        if (tree.faulted(archive)) {
            tree.fold(archive, "its check value");
            continue;
        }
        std::string digest;
        const std::string stated = checkValueDisagrees(tree, step, digest);
        // The check value is a line of the step list: a list at fault explains it.
        if (stated.empty()) continue;
        if (tree.faulted(kStepListPath)) {
            tree.fold(kStepListPath, "step " + std::to_string(step.version) + "'s check value");
            continue;
        }
        if (stated == "?")
            fault("check-value-undecryptable", kStepListPath,
                  "step " + std::to_string(step.version) +
                      ": the check value does not decrypt with this key");
        else
            fault("check-value-differs", kStepListPath,
                  "step " + std::to_string(step.version) + ": its check value states SHA-1 " +
                      twoDigests(stated, (", " + step.fileurl + "'s is ").c_str(), digest));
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
void checkKinds(const std::string& label, const std::vector<Placed>& entries,
                const std::function<void(const std::string&, const std::string&)>& fault) {
    std::set<std::string> files, folders;
    for (const auto& entry : entries) {
        (entry.folder ? folders : files).insert(entry.path);
        for (auto& folder : foldersAbove(entry.path)) folders.insert(std::move(folder));
    }
    for (const auto& name : files)
        if (folders.count(name))
            fault("entry-file-and-folder",
                  label + "it names " + name + " both a file and a folder");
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
// drops a name it installs itself contradicts itself (the launcher would remove it); that
// is judged only of a step whose entries are known (`judge`).
void applyDrops(ServedTree& tree, int version, const std::vector<Placed>& placed, bool judge,
                const Sink& fault) {
    const auto drops = tree.drops.find(version);
    if (drops == tree.drops.end()) return;
    std::set<std::string> installs;
    for (const auto& entry : placed) installs.insert(entry.path);
    for (const auto& path : drops->second) {
        if (installs.count(path)) {
            if (judge)
                fault("drop-of-installed-file", kFileDropsPath,
                      "step " + std::to_string(version) + " installs " + path + " and drops it");
            continue;
        }
        if (tree.installed.erase(path))
            tree.removed[path] = "step " + std::to_string(version) + " drops";
    }
}

// Reads every entry as the archive library would judge it, and what it installs. An
// archive found at fault before is still read for the names it installs, quietly: what
// else is wrong with it follows from that fault, and what it installs is not known.
void checkArchive(ServedTree& tree, const Step& step, const Sink& fault) {
    const std::string label = "step " + std::to_string(step.version) + ": ";
    const std::string archivePath = ServedTree::pdsPath(step.fileurl);
    const fs::path path = tree.underPds(step.fileurl);
    if (!fs::is_regular_file(path)) {
        // The step list check named it; what it installs is not known.
        if (tree.unreadableStep.empty()) tree.unreadableStep = archivePath;
        return;
    }
    const bool atFault = tree.faulted(archivePath);
    const std::size_t faultsBefore = tree.faults.size();
    bool complete = true;
    const auto report = [&](const std::string& kind, const std::string& message) {
        if (!atFault) fault(kind, archivePath, message);
    };
    const auto done = [&](const std::vector<Placed>& placed) {
        // An archive found at fault here installs what its faults say, perhaps not more.
        if (tree.faults.size() > faultsBefore) complete = false;
        if (!atFault && complete) {
            applyStep(tree, step.version, placed);
            return applyDrops(tree, step.version, placed, true, fault);
        }
        applyDrops(tree, step.version, placed, false, fault);
        // What the file list and the manifest say of these files cannot be compared.
        for (const auto& entry : placed)
            if (!entry.folder) tree.hidden[entry.path] = archivePath;
        if (tree.unreadableStep.empty()) tree.unreadableStep = archivePath;
        if (atFault) tree.fold(archivePath, "its entries");
    };
    std::unique_ptr<archive, int (*)(archive*)> zip(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        complete = false;
        report("archive-unreadable",
               label + step.fileurl + " is not a readable ZIP: " + archive_error_string(zip.get()));
        return done({});
    }
    archive_entry* entry = nullptr;
    std::vector<char> buffer(1 << 16);
    std::vector<Placed> placed;
    int result;
    while ((result = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
        const unpack::EntryPlan plan = unpack::planEntry(entry, "*");
        if (plan.kind == unpack::EntryPlan::Kind::refused) {
            report("entry-refused", label + step.fileurl + ": entry \"" + plan.archiveName() +
                                        "\" would be refused (" +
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
            report("entry-damaged", label + step.fileurl + ": entry \"" + plan.archiveName() +
                                        "\" is damaged: " + archive_error_string(zip.get()));
            // What the entries after it install is not known either.
            complete = false;
            placed.push_back({plan.path, false, {~crc, size, archive_entry_perm(entry) & 0777u}});
            return done(placed);
        }
        placed.push_back({plan.path, false, {~crc, size, archive_entry_perm(entry) & 0777u}});
    }
    if (result != ARCHIVE_EOF) {
        complete = false;
        report("archive-damaged",
               label + step.fileurl + " is damaged: " + archive_error_string(zip.get()));
    }
    if (!atFault) checkKinds(label + step.fileurl + ": ", placed, report);
    done(placed);
}

// The list of dropped files: readable, and of listed steps only (a launcher would never
// apply the others).
void readDrops(ServedTree& tree, const Sink& fault) {
    const std::string list = kFileDropsPath;
    const fs::path path = tree.root / kFileDropsPath;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;  // a tree made before drops
    std::string text, problem;
    if (!readRegularFile(path, text))
        return fault("drops-unreadable", list, list + " cannot be read");
    const auto drops = config::drops::parse(text, problem);
    if (!drops) return fault("drops-unreadable", list, list + " cannot be read: " + problem);
    std::set<int> listed;
    for (const auto& step : tree.steps) listed.insert(step.version);
    for (const auto& drop : *drops) {
        if (!listed.count(drop.version)) {
            fault("drops-of-unlisted-step", list,
                  list + " drops " + drop.path + " with version " + std::to_string(drop.version) +
                      ", which the step list lacks");
            continue;
        }
        tree.drops[drop.version].push_back(drop.path);
    }
}

void checkArchives(ServedTree& tree, const Sink& fault) {
    readDrops(tree, fault);
    for (const auto& step : tree.steps) checkArchive(tree, step, fault);
}

std::string crcText(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

// Which of size and CRC register differ, with both values: " (its CRC is A, B X)".
std::string sizeOrCrc(std::uint64_t size, std::uint32_t crc, std::uint64_t otherSize,
                      std::uint32_t otherCrc, const std::string& other) {
    if (static_cast<std::uint32_t>(size) != static_cast<std::uint32_t>(otherSize))
        return " (its size is " + std::to_string(size) + " bytes, " + other + " " +
               std::to_string(otherSize) + ")";
    return " (its CRC is " + crcText(crc) + ", " + other + " " + crcText(otherCrc) + ")";
}

void checkFileList(ServedTree& tree, const Sink& fault) {
    const std::string list = kFileListPath;
    std::error_code ec;
    if (fs::file_size(tree.root / kFileListPath, ec) > kMaxFileListBytes && !ec)
        return fault("list-too-large", list,
                     list + " is larger than the 64 MiB the launcher takes");
    std::string packed, raw, error;
    if (!readRegularFile(tree.root / kFileListPath, packed))
        return fault("list-missing", list, list + " is missing");
    if (!unpackFileList(packed, tree.mask, raw, error) || !parseFileList(raw, tree.fileList, error))
        return fault(
            "list-unreadable", list,
            list + " cannot be read: " + error +
                (error.find("mask") == std::string::npos ? " (is --mask the launcher's?)" : ""));
    tree.fileListRead = true;
    for (const auto& entry : tree.fileList) {
        const auto installed = tree.installed.find(entry.name);
        const auto removed = tree.removed.find(entry.name);
        const auto hidden = tree.hidden.find(entry.name);
        const bool differs = installed == tree.installed.end() ||
                             installed->second.crc != entry.crc ||
                             static_cast<std::uint32_t>(installed->second.size) != entry.size;
        if (hidden != tree.hidden.end())
            tree.fold(hidden->second, "the files it installs");
        else if (differs && !tree.unreadableStep.empty())
            tree.fold(tree.unreadableStep, "what the steps install");
        else if (installed == tree.installed.end() && removed != tree.removed.end())
            fault("listed-file-taken-away", list,
                  "the file list names " + entry.name + ", which " + removed->second);
        else if (installed == tree.installed.end())
            fault("listed-file-not-installed", list,
                  "the file list names " + entry.name + ", which no step installs");
        else if (installed->second.crc != entry.crc ||
                 static_cast<std::uint32_t>(installed->second.size) != entry.size)
            fault("listed-file-differs", list,
                  "the file list's " + entry.name + " is not the one the steps install" +
                      sizeOrCrc(entry.size, entry.crc, installed->second.size,
                                installed->second.crc, "the steps install"));
        // One read of the copy for both the file list and the file manifest.
        GameFile repair;
        repair.source = tree.root / kRealFolder / entry.name;
        const std::string copy = std::string(kRealFolder) + "/" + entry.name;
        std::error_code ec;
        repair.size = fs::file_size(repair.source, ec);
        std::string error;
        if (ec || !digestFile(repair, error)) {
            fault("repair-copy-missing", copy,
                  "the repair copy /pds/Real/" + entry.name + " is missing");
            continue;
        }
        tree.repairs[entry.name] = {repair.size, repair.sha256};
        if (repair.crc == entry.crc && static_cast<std::uint32_t>(repair.size) == entry.size)
            continue;
        // A list at fault explains a copy that differs from it.
        if (tree.faulted(list)) {
            tree.fold(list, "the repair copies it lists");
            continue;
        }
        fault("repair-copy-differs", copy,
              "the repair copy /pds/Real/" + entry.name + " differs from the file list" +
                  sizeOrCrc(repair.size, repair.crc, entry.size, entry.crc, "listed"));
    }
}

// Reads the served manifest through the launcher's reader; false (and a fault) when it
// cannot be read.
[[nodiscard]] bool readFileManifest(const fs::path& path,
                                    std::vector<config::manifest::Entry>& entries, int& version,
                                    const Sink& fault) {
    const std::string name = std::string(kFileManifestPath);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fault("manifest-missing", name, name + " is missing"), false;
    config::manifest::Reader reader(
        [&](const config::manifest::Entry& entry) { entries.push_back(entry); });
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!reader.feed(buffer.data(), static_cast<std::size_t>(in.gcount()))) break;
    }
    if (in.bad()) return fault("manifest-unreadable", name, name + " cannot be read"), false;
    if (!reader.finish())
        return fault("manifest-unreadable", name, name + " cannot be read: " + reader.problem()),
               false;
    version = reader.version();
    return true;
}

// The manifest names the files of the file list, each as the steps install it (size and
// mode: the launcher gives a repaired file the manifest's mode) and as its repair copy
// holds it (size and SHA-256).
void checkFileManifest(ServedTree& tree, const Sink& fault) {
    const std::string path = kFileManifestPath;
    std::vector<config::manifest::Entry> entries;
    int version = 0;
    if (!readFileManifest(tree.root / kFileManifestPath, entries, version, fault)) return;
    if (!tree.steps.empty() && version != tree.steps.back().version)
        fault("manifest-version-differs", path,
              "the file manifest describes version " + std::to_string(version) +
                  ", the step list ends at " + std::to_string(tree.steps.back().version));
    std::map<std::string, const FileListEntry*> listed;
    for (const auto& entry : tree.fileList) listed[entry.name] = &entry;
    // Without a readable file list, or with one at fault, which names the manifest
    // should hold is not known.
    const bool listTrusted = tree.fileListRead && !tree.faulted(kFileListPath);
    for (const auto& entry : entries) {
        const std::string& name = entry.path;
        const auto inList = listed.find(name);
        if (inList == listed.end()) {
            if (listTrusted)
                fault("manifest-names-unlisted-file", path,
                      "the file manifest names " + name + ", which the file list lacks");
            else
                tree.fold(kFileListPath, "the file manifest's names");
            continue;
        }
        listed.erase(inList);
        const auto hidden = tree.hidden.find(name);
        const auto installed = tree.installed.find(name);
        const bool differs = installed == tree.installed.end() ||
                             installed->second.size != entry.file.size ||
                             installed->second.mode != entry.mode;
        if (hidden != tree.hidden.end()) {
            tree.fold(hidden->second, "the files it installs");
        } else if (differs && !tree.unreadableStep.empty()) {
            tree.fold(tree.unreadableStep, "what the steps install");
        } else if (installed != tree.installed.end()) {
            if (installed->second.size != entry.file.size)
                fault("manifest-size-differs", path,
                      "the file manifest's size of " + name +
                          " is not the one the steps install (" + std::to_string(entry.file.size) +
                          " bytes, the steps install " + std::to_string(installed->second.size) +
                          ")");
            if (installed->second.mode != entry.mode) {
                char modes[64];
                std::snprintf(modes, sizeof modes, " (%04o, the steps install %04o)", entry.mode,
                              installed->second.mode);
                fault("manifest-mode-differs", path,
                      "the file manifest's mode of " + name + " is not the one the steps install" +
                          modes);
            }
        }
        const auto repair = tree.repairs.find(name);
        if (repair == tree.repairs.end()) continue;  // the file list check names it
        const std::string copy = std::string(kRealFolder) + "/" + name;
        if (repair->second.first != entry.file.size)
            fault("repair-copy-differs", copy,
                  "the repair copy /pds/Real/" + name +
                      " differs from the file manifest (its size is " +
                      std::to_string(repair->second.first) + " bytes, stated " +
                      std::to_string(entry.file.size) + ")");
        else if (repair->second.second != entry.file.sha256)
            fault("repair-copy-differs", copy,
                  "the repair copy /pds/Real/" + name +
                      " differs from the file manifest (its SHA-256 is " +
                      twoDigests(repair->second.second, ", stated ", entry.file.sha256) + ")");
    }
    for (const auto& [name, entry] : listed) {
        if (!listTrusted) {
            tree.fold(kFileListPath, "the file manifest's names");
            continue;
        }
        fault("manifest-lacks-listed-file", path,
              "the file manifest lacks " + name + ", which the file list names");
    }
}

// The clone update: the newest clone list's check value for each file it names decrypts
// to the SHA-1 of the server's copy below Update/Files_2/pure/.
void checkCloneList(ServedTree& tree, const Sink& fault) {
    const fs::path list = tree.root / kRealFolder / "launcher/clone/launcher.cfg";
    if (!fs::is_regular_file(list)) return;
    boost::property_tree::ptree root;
    try {
        boost::property_tree::read_xml(list.string(), root);
    } catch (const std::exception& e) {
        return fault("clone-list-unreadable",
                     std::string(kRealFolder) + "/launcher/clone/launcher.cfg",
                     "launcher/clone/launcher.cfg cannot be read: " + std::string(e.what()));
    }
    for (const auto& [tag, entry] : root.get_child("filelist", {})) {
        if (tag != "file") continue;
        const std::string name = entry.get<std::string>("<xmlattr>.name", "");
        const fs::path copy =
            tree.root / "www/Update/Files_2/pure" / fs::path(name).relative_path();
        std::string digest, cipher, plain;
        if (!logic::fileSha1Hex(copy.string(), digest)) {
            fault("clone-file-missing", "www/Update/Files_2/pure" + name,
                  "the clone list names " + name + ", which /Update/Files_2/pure/ lacks");
            continue;
        }
        if (!logic::decodeBase64(entry.get<std::string>("<xmlattr>.check", ""), cipher) ||
            !logic::decryptCheckValue(cipher, plain) || plain != digest)
            fault("clone-check-value-differs", "www/Update/Files_2/pure" + name,
                  std::string("the clone list's check value of ")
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

bool ServedTree::faulted(const std::string& path) const {
    return std::any_of(faults.begin(), faults.end(),
                       [&](const Fault& fault) { return fault.path == path; });
}

void ServedTree::fold(const std::string& path, const std::string& what) {
    for (auto& fault : faults) {
        if (fault.path != path) continue;
        if (std::find(fault.consequences.begin(), fault.consequences.end(), what) ==
            fault.consequences.end())
            fault.consequences.push_back(what);
        return;
    }
}

void FaultSink::operator()(const std::string& kind, const std::string& path,
                           const std::string& message) const {
    if (!path.empty()) {
        const auto earlier = std::find_if(
            tree_.faults.begin(), tree_.faults.end(),
            [&](const Fault& fault) { return fault.path == path && fault.check != check_; });
        if (earlier != tree_.faults.end())
            return tree_.fold(path, "what the " + check_ + " check reads of it");
    }
    tree_.faults.push_back({check_, kind, path, message, {}});
}

void FaultSink::operator()(const std::string& message) const {
    std::string kind = check_;
    std::replace(kind.begin(), kind.end(), ' ', '-');
    (*this)(kind, "", message);
}

std::vector<CheckResult> runChecks(ServedTree& tree, const std::vector<TreeCheck>& checks) {
    std::vector<CheckResult> results;
    for (const auto& check : checks) {
        const std::size_t before = tree.faults.size();
        check.run(tree, FaultSink(tree, check.name));
        results.push_back({check.name, tree.faults.size() - before});
    }
    return results;
}

namespace {

std::string consequenceText(const Fault& fault) {
    if (fault.consequences.empty()) return "";
    std::string text = " (so: ";
    for (std::size_t i = 0; i < fault.consequences.size(); ++i)
        text += (i ? ", " : "") + fault.consequences[i];
    return text + " cannot be checked)";
}

}  // namespace

void printChecks(const ServedTree& tree, const std::vector<CheckResult>& results, std::FILE* out) {
    for (const auto& result : results) {
        for (const auto& fault : tree.faults)
            if (fault.check == result.name)
                std::fprintf(out, "%s: %s%s\n", result.name.c_str(), fault.message.c_str(),
                             consequenceText(fault).c_str());
        if (result.faults == 0) std::fprintf(out, "%s: ok\n", result.name.c_str());
    }
}

std::string checksJson(const ServedTree& tree, const std::vector<CheckResult>& results) {
    JsonWriter json;
    json.beginObject().key("ok").value(tree.faults.empty());
    json.key("faults").beginArray();
    for (const auto& fault : tree.faults) {
        json.beginObject().key("check").value(fault.check).key("kind").value(fault.kind);
        if (!fault.path.empty()) json.key("path").value(fault.path);
        json.key("message").value(fault.message).key("consequences").beginArray();
        for (const auto& what : fault.consequences) json.value(what);
        json.endArray().endObject();
    }
    json.endArray().key("warnings").beginArray();
    for (const auto& warning : tree.warnings) json.value(warning);
    json.endArray().key("checks").beginArray();
    for (const auto& result : results)
        json.beginObject()
            .key("name")
            .value(result.name)
            .key("ok")
            .value(result.faults == 0)
            .key("faults")
            .value(static_cast<std::uint64_t>(result.faults))
            .endObject();
    json.endArray().endObject();
    return json.text();
}

std::size_t verifyTree(ServedTree& tree, const std::vector<TreeCheck>& checks, std::FILE* out) {
    const auto results = runChecks(tree, checks);
    printChecks(tree, results, out);
    return tree.faults.size();
}

}  // namespace publisher
