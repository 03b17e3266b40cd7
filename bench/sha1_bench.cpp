// Times fileSha1Hex over one file with several read sizes.
//   sha1_bench FILE [READ_SIZE...]     sizes in KiB; default 64 (the launcher's)
// Prints one line per size: "read KiB  seconds  MB/s  digest".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/logic/check_value.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sha1_bench FILE [READ_KIB...]\n");
        return 2;
    }
    const std::string path = argv[1];
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes.push_back(logic::kSha1ReadSize / 1024);
    for (const std::size_t kib : sizes) {
        std::string hex;
        const auto start = std::chrono::steady_clock::now();
        if (!logic::fileSha1Hex(path, hex, kib * 1024)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%6zu KiB  %.3f s  %.0f MB/s  %s\n", kib, seconds, bytes / seconds / 1e6,
                    hex.c_str());
    }
    return 0;
}
