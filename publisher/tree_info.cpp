#include "publisher/tree_info.h"

#include <fstream>
#include <libtorrent/torrent_info.hpp>
#include <sstream>

#include "launcher/config/file_manifest.h"
#include "launcher/config/release_statement.h"
#include "publisher/file_text.h"
#include "publisher/json_writer.h"
#include "publisher/manifest.h"
#include "publisher/progress.h"
#include "publisher/release.h"
#include "publisher/sign_release.h"
#include "publisher/text_formats.h"
#include "publisher/utc_time.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

// The statement's serial and expiry as it states them. Its signature is not checked
// here: info reports, verify --release-key judges.
std::optional<TreeInfo::Statement> readStatementTimes(const fs::path& path) {
    std::string text;
    if (!readRegularFile(path, text)) return std::nullopt;
    std::istringstream lines(text);
    TreeInfo::Statement statement;
    bool serial = false, expires = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "serial") serial = static_cast<bool>(words >> statement.serial);
        if (word == "expires") expires = static_cast<bool>(words >> statement.expires);
    }
    if (!serial || !expires) return std::nullopt;
    // release and resign take the time of signing as the serial, unless --serial says
    // otherwise, and add whole days to it for the expiry: a serial that lies whole days
    // (1 to 36500) before the expiry is that time.
    const std::int64_t span = statement.expires - static_cast<std::int64_t>(statement.serial);
    if (statement.serial <= static_cast<std::uint64_t>(statement.expires) && span % 86400 == 0 &&
        span >= 86400 && span <= std::int64_t{36500} * 86400)
        statement.issued = static_cast<std::int64_t>(statement.serial);
    return statement;
}

// The count and total size of the files the served file manifest describes.
bool countManifest(const fs::path& path, std::uint64_t& files, std::uint64_t& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::uint64_t total = 0;
    config::manifest::Reader reader(
        [&](const config::manifest::Entry& entry) { total += entry.file.size; });
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!reader.feed(buffer.data(), static_cast<std::size_t>(in.gcount()))) return false;
    }
    if (!reader.finish()) return false;
    files = reader.files();
    bytes = total;
    return true;
}

std::string maskText(const Mask& mask) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", mask[0], mask[1], mask[2], mask[3]);
    return text;
}

}  // namespace

bool readTreeInfo(const fs::path& tree, TreeInfo& info, std::string& error) {
    std::string ini;
    std::vector<Step> steps;
    if (!readRegularFile(tree / kStepListPath, ini))
        return error = tree.string() + " is not a release tree (no " + kStepListPath + ")", false;
    if (!readUrlInfo(ini, steps, error))
        return error = tree.string() + "/" + kStepListPath + " cannot be read: " + error, false;
    for (const auto& step : steps) {
        TreeInfo::Version version{step.version, step.fileurl, {}, {}, step.torrenturl, {}, {}};
        config::release::StatedFile file;
        std::string ignored;
        if (statedFile(tree / "www/pds" / step.fileurl, file, ignored)) {
            version.size = file.size;
            version.sha256 = file.sha256;
        }
        lt::error_code ec;
        const lt::torrent_info torrent((tree / "www/pds" / step.torrenturl).string(), ec);
        if (!ec && torrent.creation_date() > 0) version.torrentDate = torrent.creation_date();
        if (!ec) {
            std::ostringstream hex;
            hex << torrent.info_hashes().v1;
            version.infoHash = hex.str();
        }
        info.versions.push_back(std::move(version));
    }
    if (!steps.empty()) info.newest = steps.back().version;

    std::string record;
    Manifest manifest;
    if (readRegularFile(tree / kManifestName, record) &&
        parseManifest(record, tree / kRealFolder, manifest, error)) {
        info.checkKey = manifest.checkKey;
        info.releaseKey = manifest.releaseKey;
        info.servers = manifest.servers;
        info.trackers = manifest.trackers;
        info.port = manifest.port;
        info.mask = maskText(manifest.mask);
        info.files = manifest.files.size();
        for (const auto& file : manifest.files) info.bytes += file.size;
    }
    error.clear();
    std::uint64_t files = 0, bytes = 0;
    if (!info.files && countManifest(tree / kFileManifestPath, files, bytes))
        info.files = files, info.bytes = bytes;
    info.statement =
        readStatementTimes(tree / "www/Update/Files/pure" / config::release::kStatementFile);
    return true;
}

std::string infoText(const fs::path& tree, const TreeInfo& info) {
    std::ostringstream out;
    out << "tree " << tree.string() << "\n";
    for (const auto& version : info.versions) {
        out << "version " << version.version << "  " << version.archive << "  ";
        if (version.size)
            out << *version.size << " bytes  sha256 " << version.sha256;
        else
            out << "(cannot be read)";
        out << "  torrent " << version.torrent;
        if (version.torrentDate) out << " of " << utcText(*version.torrentDate);
        if (!version.infoHash.empty()) out << "  info-hash " << version.infoHash;
        out << "\n";
    }
    if (info.newest) out << "newest version " << *info.newest << "\n";
    if (info.files)
        out << "files " << *info.files << ", " << info.bytes << " bytes"
            << (info.bytes >= (1u << 20) ? " (" + amount(info.bytes) + ")" : "") << "\n";
    if (info.statement) {
        out << "statement serial " << info.statement->serial;
        if (info.statement->issued) out << ", issued " << utcText(*info.statement->issued);
        out << ", expires " << utcText(info.statement->expires) << "\n";
    } else {
        out << "statement none\n";
    }
    out << "check key " << (info.checkKey.empty() ? "(not recorded)" : info.checkKey) << "\n";
    out << "release key " << (info.releaseKey.empty() ? "(not recorded)" : info.releaseKey) << "\n";
    for (const auto& server : info.servers) out << "server " << server << "\n";
    for (const auto& tracker : info.trackers) out << "tracker " << tracker << "\n";
    if (info.port) out << "port " << *info.port << "\n";
    if (!info.mask.empty()) out << "mask " << info.mask << "\n";
    return out.str();
}

std::string infoJson(const fs::path& tree, const TreeInfo& info) {
    JsonWriter json;
    const auto optionalText = [&](const std::string& text) {
        if (text.empty())
            json.null();
        else
            json.value(text);
    };
    json.beginObject().key("tree").value(tree.string()).key("versions").beginArray();
    for (const auto& version : info.versions) {
        json.beginObject()
            .key("version")
            .value(version.version)
            .key("archive")
            .value(version.archive);
        json.key("size");
        if (version.size)
            json.value(*version.size);
        else
            json.null();
        json.key("sha256");
        optionalText(version.sha256);
        json.key("torrent").value(version.torrent).key("torrent_date");
        optionalText(version.torrentDate ? utcText(*version.torrentDate) : "");
        json.key("info_hash");
        optionalText(version.infoHash);
        json.endObject();
    }
    json.endArray().key("newest_version");
    if (info.newest)
        json.value(*info.newest);
    else
        json.null();
    json.key("files");
    if (info.files)
        json.beginObject()
            .key("count")
            .value(*info.files)
            .key("bytes")
            .value(info.bytes)
            .endObject();
    else
        json.null();
    json.key("statement");
    if (info.statement) {
        json.beginObject().key("serial").value(info.statement->serial).key("issued");
        optionalText(info.statement->issued ? utcText(*info.statement->issued) : "");
        json.key("expires").value(utcText(info.statement->expires)).endObject();
    } else {
        json.null();
    }
    json.key("check_key");
    optionalText(info.checkKey);
    json.key("release_key");
    optionalText(info.releaseKey);
    json.key("servers").beginArray();
    for (const auto& server : info.servers) json.value(server);
    json.endArray();
    json.key("trackers").beginArray();
    for (const auto& tracker : info.trackers) json.value(tracker);
    json.endArray().key("port");
    if (info.port)
        json.value(*info.port);
    else
        json.null();
    json.key("mask");
    optionalText(info.mask);
    json.endObject();
    return json.text();
}

}  // namespace publisher
