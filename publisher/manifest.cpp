#include "publisher/manifest.h"

#include <cstdio>
#include <sstream>

#include "launcher/config/file_manifest.h"

namespace publisher {

namespace {

constexpr char kMagic[] = "quarn-publish-manifest 4";
constexpr char kThirdMagic[] = "quarn-publish-manifest 3";   // no trackers
constexpr char kSecondMagic[] = "quarn-publish-manifest 2";  // no key fingerprints
constexpr char kFirstMagic[] = "quarn-publish-manifest 1";   // no SHA-256 per file either

std::string maskText(const Mask& mask) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", mask[0], mask[1], mask[2], mask[3]);
    return text;
}

bool isLowerHex(const std::string& text, std::size_t size) {
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

[[nodiscard]] bool parseFile(std::istringstream& fields, bool withSha256, GameFile& file) {
    std::string crc, mode;
    if (!(fields >> file.sha1 >> crc >> file.size >> mode >> file.mtime)) return false;
    if (file.sha1.size() != 40) return false;
    if (withSha256 && (!(fields >> file.sha256) || !isLowerHex(file.sha256, 64))) return false;
    try {
        file.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
        file.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
    } catch (const std::exception&) {
        return false;
    }
    fields.get();  // the blank before the name
    std::getline(fields, file.name);
    return !file.name.empty();
}

}  // namespace

std::string renderManifest(const Manifest& manifest) {
    std::ostringstream out;
    out << kMagic << "\nversion " << manifest.version << "\nport " << manifest.port << "\nmask "
        << maskText(manifest.mask) << "\n";
    for (const auto& server : manifest.servers) out << "server " << server << "\n";
    for (const auto& tracker : manifest.trackers) out << "tracker " << tracker << "\n";
    if (!manifest.checkKey.empty()) out << "check-key " << manifest.checkKey << "\n";
    if (!manifest.releaseKey.empty()) out << "release-key " << manifest.releaseKey << "\n";
    for (const auto& file : manifest.files) {
        char fields[96];
        std::snprintf(fields, sizeof fields, "%08X %llu %04o %lld", file.crc,
                      static_cast<unsigned long long>(file.size), file.mode,
                      static_cast<long long>(file.mtime));
        out << "file " << file.sha1 << " " << fields << " " << file.sha256 << " " << file.name
            << "\n";
    }
    return out.str();
}

std::string servedFileManifest(int version, const std::vector<GameFile>& files) {
    std::vector<config::manifest::Entry> entries;
    entries.reserve(files.size());
    for (const auto& file : files)
        entries.push_back({file.name, {file.size, file.sha256}, file.mode});
    const std::string text = config::manifest::renderText(version, std::move(entries));
    return text.empty() ? std::string() : config::manifest::pack(text);
}

bool parseManifest(const std::string& text, const std::filesystem::path& realFolder,
                   Manifest& manifest, std::string& error) {
    manifest = {};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    const auto bad = [&] {
        error = "line " + std::to_string(number) + " cannot be read";
        return false;
    };
    if (!std::getline(in, line) ||
        (line != kMagic && line != kThirdMagic && line != kSecondMagic && line != kFirstMagic))
        return error = "not a release manifest of this tool", false;
    const bool withSha256 = line != kFirstMagic;
    const bool withKeys = line == kMagic || line == kThirdMagic;
    const bool withTrackers = line == kMagic;
    ++number;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "version") {
            if (!(fields >> manifest.version) || manifest.version < 1) return bad();
        } else if (key == "port") {
            if (!(fields >> manifest.port)) return bad();
        } else if (key == "mask") {
            std::string hex;
            if (!(fields >> hex) || !parseMask(hex, manifest.mask)) return bad();
        } else if (key == "server") {
            std::string server;
            if (!(fields >> server)) return bad();
            manifest.servers.push_back(server);
        } else if (withTrackers && key == "tracker") {
            std::string tracker;
            if (!(fields >> tracker)) return bad();
            manifest.trackers.push_back(tracker);
        } else if (withKeys && key == "check-key") {
            if (!(fields >> manifest.checkKey) || !isLowerHex(manifest.checkKey, 64)) return bad();
        } else if (withKeys && key == "release-key") {
            if (!(fields >> manifest.releaseKey) ||
                (manifest.releaseKey != kUnsignedTree && !isLowerHex(manifest.releaseKey, 64)))
                return bad();
        } else if (key == "file") {
            GameFile file;
            if (!parseFile(fields, withSha256, file)) return bad();
            file.source = realFolder / file.name;
            manifest.files.push_back(std::move(file));
        } else if (!key.empty()) {
            return bad();
        }
    }
    if (manifest.version < 1) return error = "the manifest names no version", false;
    return true;
}

}  // namespace publisher
