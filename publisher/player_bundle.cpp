#include "publisher/player_bundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <optional>
#include <set>

#include "publisher/file_text.h"
#include "publisher/manifest.h"
#include "publisher/output_file.h"
#include "publisher/release.h"
#include "publisher/release_inputs.h"
#include "publisher/step_archive.h"
#include "publisher/text_formats.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

struct Layout {
    const char* program;
    std::vector<const char*> libraries;  // required
    const char* optional;                // the window, when it was built
    const char* placeBelow;              // where the files go in the installation
};

const Layout kLinux{"launcher", {"libUI.so", "libAZMain.so"}, "libUIWindow.so", "launcher/"};
// The original layout: the libraries beside launcher.exe, where LoadLibraryW looks first.
const Layout kWindows{"launcher.exe", {"UI.dll", "AZMain.dll"}, "UIWindow.dll", ""};

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

[[nodiscard]] bool readContent(const BundleFile& file, std::string& bytes, std::string& error) {
    if (file.source.empty()) return bytes = file.content, true;
    if (!readRegularFile(file.source, bytes))
        return error = "cannot read " + file.source.string(), false;
    return true;
}

// Folders first where they lead to a file, then the files, all in name order.
[[nodiscard]] bool writeEntries(archive* out, const std::vector<BundleFile>& files,
                                const std::string& top, std::int64_t time, std::string& error) {
    std::set<std::string> folders{top + "/"};
    for (const auto& file : files) {
        const std::string name = top + "/" + file.name;
        for (auto slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash + 1));
    }
    std::vector<std::pair<std::string, const BundleFile*>> entries;
    for (const auto& folder : folders) entries.emplace_back(folder, nullptr);
    for (const auto& file : files) entries.emplace_back(top + "/" + file.name, &file);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, file] : entries) {
        std::string bytes;
        if (file && !readContent(*file, bytes, error)) return false;
        Entry entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), file ? AE_IFREG : AE_IFDIR);
        archive_entry_set_perm(entry.get(), file ? file->mode : 0755);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_mtime(entry.get(), static_cast<std::time_t>(time), 0);
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        archive_entry_set_uname(entry.get(), "root");
        archive_entry_set_gname(entry.get(), "root");
        if (archive_write_header(out, entry.get()) != ARCHIVE_OK ||
            (!bytes.empty() && archive_write_data(out, bytes.data(), bytes.size()) !=
                                   static_cast<la_ssize_t>(bytes.size())))
            return error = "cannot pack " + name + ": " + archive_error_string(out), false;
    }
    return true;
}

enum class Format { zip, tarGz };

// libarchive's writers turn a UTF-8 name into the text of the C library's locale: in the
// "C" locale this program runs in, the tar writer fails on any letter outside ASCII (and
// then reads a null name while it words the failure) and the ZIP writer leaves the name
// unflagged. The bundle's names are UTF-8 whatever the locale, so the writers run in a
// UTF-8 locale of this thread only.
class Utf8Locale {
public:
    Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~Utf8Locale() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    bool active() const { return locale_ != nullptr; }

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

[[nodiscard]] bool writeArchive(Format format, const std::vector<BundleFile>& files,
                                const std::string& top, std::int64_t time, const fs::path& target,
                                std::string& error) {
    const Utf8Locale utf8;
    const bool ascii = isAscii(top) && std::all_of(files.begin(), files.end(),
                                                   [](const auto& f) { return isAscii(f.name); });
    if (!utf8.active() && !ascii)
        return error = "cannot write names outside ASCII into " + target.string() +
                       " (no C.UTF-8 locale on this system)",
               false;
    OutputFile output(target);
    if (!output.open(error)) return false;
    Archive out(archive_write_new(), &archive_write_free);
    if (format == Format::zip) {
        archive_write_set_format_zip(out.get());
        // Names flagged as UTF-8: unpackers that ignore libarchive's extra field would
        // read them as code page 437.
        archive_write_set_options(out.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8");
        archive_write_set_bytes_per_block(out.get(), 0);
    } else {
        archive_write_set_format_pax_restricted(out.get());
        archive_write_add_filter_gzip(out.get());
        // A gzip header stamped with the time of the run would make every run's bytes differ.
        archive_write_set_options(out.get(), "gzip:!timestamp");
    }
    if (archive_write_open_FILE(out.get(), output.stream()) != ARCHIVE_OK)
        return error = "cannot start " + target.string() + ": " + archive_error_string(out.get()),
               false;
    if (!writeEntries(out.get(), files, top, time, error)) return false;
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return error = "cannot finish " + target.string() + ": " + archive_error_string(out.get()),
               false;
    return output.commit(error);
}

// The time of the tree's newest step (its torrent's creation date, which the publisher
// sets from the step's files), so that the same tree gives the same bundle.
[[nodiscard]] bool newestStepTime(const fs::path& tree, std::int64_t& time, std::string& error) {
    std::string ini;
    std::vector<Step> steps;
    if (!readRegularFile(tree / kStepListPath, ini) || !readUrlInfo(ini, steps, error) ||
        steps.empty())
        return error = tree.string() + " is not a release tree with steps (" + kStepListPath +
                       (error.empty() ? "" : ": " + error) + ")",
               false;
    const fs::path torrent = tree / "www/pds" / steps.back().torrenturl;
    lt::error_code ec;
    const lt::torrent_info info(torrent.string(), ec);
    if (ec) return error = torrent.string() + ": " + ec.message(), false;
    time = static_cast<std::int64_t>(info.creation_date());
    return true;
}

bool isRegionCode(const std::string& code) {
    return !code.empty() && code.size() <= 16 &&
           code.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
               std::string::npos;
}

}  // namespace

std::string renderUpdateCfg(const std::string& first, const std::string& second,
                            const std::string& region) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<info code=\"" + xmlEscaped(region) +
           "\">\n\t<first value=\"" + xmlEscaped(first) + "\"/>\n\t<second value=\"" +
           xmlEscaped(second) + "\"/>\n</info>\n";
}

std::string renderVersionCfg(int version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<info>\n\t<version value=\"" +
           std::to_string(version) + "\"/>\n</info>\n";
}

bool collectLauncherFiles(const fs::path& given, std::vector<BundleFile>& files,
                          std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(given, ec)) return error = given.string() + " is not a folder", false;
    // An installation skeleton's top folder holds launcher/ with the program in it.
    fs::path folder = given;
    if (fs::is_directory(given / "launcher", ec)) folder = given / "launcher";
    const Layout& layout = fs::is_regular_file(given / "launcher.exe", ec) ? kWindows : kLinux;
    if (&layout == &kWindows) folder = given;
    std::vector<std::pair<const char*, bool>> wanted{{layout.program, true}};
    for (const char* library : layout.libraries) wanted.emplace_back(library, true);
    wanted.emplace_back(layout.optional, false);
    for (const auto& [name, required] : wanted) {
        const fs::path path = folder / name;
        if (!fs::is_regular_file(path, ec)) {
            if (!required) continue;
            return error = folder.string() + " holds no " + name +
                           " (give --launcher the folder with the launcher's program and "
                           "libraries)",
                   false;
        }
        // Programs and libraries alike are mapped to run: 0755, whatever the build left.
        files.push_back({std::string(layout.placeBelow) + name, path, {}, 0755});
    }
    return true;
}

bool writeBundleArchives(std::vector<BundleFile> files, const std::string& top, std::int64_t time,
                         const fs::path& zip, const fs::path& tarGz, std::string& error) {
    std::sort(files.begin(), files.end(),
              [](const BundleFile& a, const BundleFile& b) { return a.name < b.name; });
    return writeArchive(Format::zip, files, top, time, zip, error) &&
           writeArchive(Format::tarGz, files, top, time, tarGz, error);
}

bool writePlayerBundle(const BundleOptions& options, std::vector<fs::path>& written,
                       std::string& error, bool* usage) {
    const auto refuse = [&](const std::string& why) {
        error = why;
        if (usage) *usage = true;
        return false;
    };
    if (!isRegionCode(options.region))
        return refuse("--region takes a code of letters, digits, \"_\" or \"-\" (at most 16)");
    if (options.servers.size() > 2)
        return refuse("--server is given at most twice: the first server and the second");
    if (options.out.empty() || options.out.filename().empty() || options.out == "-")
        return refuse("--out names the bundle: NAME.zip and NAME.tar.gz are written");
    std::vector<std::string> servers = options.servers;
    if (servers.empty()) {
        Manifest manifest;
        std::string text;
        if (!readRegularFile(options.tree / kManifestName, text))
            return error = (options.tree / kManifestName).string() +
                           " cannot be read: give the servers players use as --server",
                   false;
        if (!parseManifest(text, {}, manifest, error))
            return error = (options.tree / kManifestName).string() + ": " + error, false;
        servers = manifest.servers;
        if (servers.size() > 2) servers.resize(2);
        if (servers.empty())
            return error = (options.tree / kManifestName).string() + " names no server", false;
    }
    for (const auto& server : servers) {
        if ((server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) ||
            server.find_first_of(" \t\r\n") != std::string::npos)
            return refuse("server address \"" + server +
                          "\" is not an http:// or https:// address");
        if (isLoopbackServer(server) && !options.allowLoopback)
            return refuse("the bundle would name " + server +
                          ", a loopback address: players could not reach it. Give --server "
                          "with the address players reach (or --allow-loopback for a test "
                          "on this machine)");
    }
    if (servers.size() == 1) servers.push_back(servers.front());

    std::int64_t time = 0;
    if (!newestStepTime(options.tree, time, error)) return false;
    std::vector<BundleFile> files;
    if (!collectLauncherFiles(options.launcher, files, error)) return false;
    files.push_back(
        {"launcher/update.cfg", {}, renderUpdateCfg(servers[0], servers[1], options.region), 0644});
    files.push_back({"launcher/version.cfg", {}, renderVersionCfg(0), 0644});

    const std::string top = options.out.filename().string();
    const fs::path zip = options.out.string() + ".zip";
    const fs::path tarGz = options.out.string() + ".tar.gz";
    if (!writeBundleArchives(std::move(files), top, archiveTime(time), zip, tarGz, error)) {
        std::error_code ignored;
        fs::remove(zip, ignored);  // both or neither
        return false;
    }
    written = {zip, tarGz};
    return true;
}

}  // namespace publisher
