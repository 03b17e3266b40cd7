// The file manifest of a large game: its packed and unpacked size, and reading it through
// the launcher's reader. Run through bench/file_manifest.py, which times the reading next
// to gzip -dc | wc -l over the same bytes.
//   file_manifest_bench make FILES OUT    writes the packed manifest of FILES files
//   file_manifest_bench parse FILE        reads it as the launcher will, counts entries
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "launcher/config/file_manifest.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names laid out as a game's are: a few deep folders of numbered assets.
std::vector<config::manifest::Entry> gameFiles(std::size_t count) {
    static const char* const folders[] = {
        "data/maps/region_%03u/tile_%05zu.pak",
        "data/models/characters/npc_%03u/mesh_lod%zu.mdl",
        "data/textures/environment/forest_%03u/diffuse_%05zu.dds",
        "sound/voice/en/quest_%03u/line_%06zu.ogg",
        "sound/effects/combat/hit_%03u_%05zu.wav",
        "ui/icons/items/item_%03u_%05zu.png",
        "scripts/quests/chapter_%03u/dialog_%05zu.lua",
        "Bin/x64/plugins/module_%03u_%05zu.dll",
    };
    std::mt19937_64 random(20251221);
    std::lognormal_distribution<double> size(10.5, 2.0);
    std::vector<config::manifest::Entry> files;
    files.reserve(count);
    char name[256];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned folder = static_cast<unsigned>(random() % 8);
        std::snprintf(name, sizeof name, folders[folder], static_cast<unsigned>(random() % 400), i);
        const bool executable = folder == 7;
        files.push_back({name,
                         {static_cast<std::uint64_t>(size(random)),
                          config::release::sha256Hex(std::to_string(i))},
                         executable ? 0755u : 0644u});
    }
    return files;
}

int make(std::size_t count, const char* out) {
    auto files = gameFiles(count);
    const auto start = Clock::now();
    const std::string text = config::manifest::renderText(1234, std::move(files));
    const std::string packed = config::manifest::pack(text);
    const double seconds = secondsSince(start);
    if (text.empty() || packed.empty()) return std::fprintf(stderr, "cannot render\n"), 1;
    std::ofstream(out, std::ios::binary) << packed;
    std::printf(
        "files %zu unpacked %zu bytes (%.1f a file) packed %zu bytes (%.1f a file) "
        "render_and_pack_seconds %.3f\n",
        count, text.size(), double(text.size()) / double(count), packed.size(),
        double(packed.size()) / double(count), seconds);
    return 0;
}

// Streams the file in the pieces a download hands over, so that the peak memory is the
// reader's own.
int parse(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::fprintf(stderr, "cannot read %s\n", path), 1;
    const auto start = Clock::now();
    std::uint64_t entries = 0, bytes = 0;
    config::manifest::Reader reader([&](const config::manifest::Entry& entry) {
        ++entries;
        bytes += entry.file.size;
    });
    std::vector<char> piece(64 << 10);
    bool fed = true;
    while (fed && in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        fed = reader.feed(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (!fed || !reader.finish())
        return std::fprintf(stderr, "not read: %s\n", reader.problem().c_str()), 1;
    const std::string digest = reader.packedSha256Hex();
    std::printf("entries %llu parse_seconds %.4f digest %.8s\n",
                static_cast<unsigned long long>(entries), secondsSince(start), digest.c_str());
    return bytes > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return make(std::strtoull(argv[2], nullptr, 10), argv[3]);
    if (mode == "parse" && argc == 3) return parse(argv[2]);
    std::fprintf(stderr, "usage: file_manifest_bench make FILES OUT | parse FILE\n");
    return 2;
}
