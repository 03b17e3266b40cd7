// Times the launcher's digest pass over one step archive.
//   archive_digest_bench FILE sha256|both
// "sha256" takes SHA-256 alone; "both" is the pass a signed update makes (SHA-1 for the
// check value and SHA-256 for the release statement in one read); "ahead" is that pass
// as a step makes it, hashing while the archive downloads: all but the last 16 MiB are
// hashed first (during the download, off the step's path), and the time is what is left
// for the pause, from the download's end to the digests. Prints "seconds  MB/s  digests".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "launcher/common/strings.h"
#include "launcher/logic/archive_hasher.h"
#include "launcher/logic/release_check.h"
#include "platform/read_file.h"

namespace {

int hashedAhead(const char* path) {
    const std::wstring wide = common::toWide(path);
    platform::OpenOutcome outcome{};
    const platform::ReadFile file = platform::ReadFile::open(wide, outcome);
    const std::optional<std::uint64_t> size =
        file.isOpen() ? std::optional(file.size()) : std::nullopt;
    if (!size) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const std::int64_t tail = std::int64_t{16} << 20;
    const std::int64_t early = std::max<std::int64_t>(0, static_cast<std::int64_t>(*size) - tail);
    logic::ArchiveHasher hasher(wide, true);
    hasher.advance(early);
    while (hasher.hashed() < early) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    hasher.finish();
    const logic::ArchiveHash hash = hasher.result();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!hash.read) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::printf("%.3f s  %.0f MB/s  %s %s\n", seconds,
                static_cast<double>(*size - static_cast<std::uint64_t>(early)) / seconds / 1e6,
                hash.digests.sha256Hex.c_str(), hash.hex.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ahead = argc == 3 && std::strcmp(argv[2], "ahead") == 0;
    if (argc != 3 ||
        (std::strcmp(argv[2], "sha256") != 0 && std::strcmp(argv[2], "both") != 0 && !ahead)) {
        std::fprintf(stderr, "usage: archive_digest_bench FILE sha256|both|ahead\n");
        return 2;
    }
    if (ahead) return hashedAhead(argv[1]);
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
