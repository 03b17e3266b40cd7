// Times the launcher's digest pass over one step archive.
//   archive_digest_bench FILE sha256|both
// "sha256" takes SHA-256 alone; "both" is the pass a signed update makes (SHA-1 for the
// check value and SHA-256 for the release statement in one read). Prints
// "seconds  MB/s  digests".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/logic/release_check.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "sha256") != 0 && std::strcmp(argv[2], "both") != 0)) {
        std::fprintf(stderr, "usage: archive_digest_bench FILE sha256|both\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const logic::ArchiveDigests digests =
        logic::digestArchive(argv[1], std::strcmp(argv[2], "both") == 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!digests.read) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%.3f s  %.0f MB/s  %s %s\n", seconds,
                static_cast<double>(digests.size) / seconds / 1e6, digests.sha256Hex.c_str(),
                digests.sha1Hex.c_str());
    return 0;
}
