// How large a single HTTP download may grow. A server that sends without end (an
// endless body, a Content-Length it never means to keep) must not fill the disk, so
// every download names the most it will take.
#pragma once

#include <cstdint>
#include <optional>

namespace transfer {

class SizeLimit {
public:
    // At most `bytes`, whatever the server announces.
    static constexpr SizeLimit atMost(std::uint64_t bytes) { return SizeLimit(bytes, false); }

    // A file the file list describes. The list keeps only the low 32 bits of a size, so
    // `listed` bounds the body, except that a length the server announces before the
    // body is taken when it has the same low 32 bits (a file of 4 GiB or more). A listed
    // size of 0 tells nothing (it is also what a path listed twice gets): up to the
    // largest size a list can name, or an announced length that is a multiple of 4 GiB.
    static constexpr SizeLimit listedSize(std::uint32_t listed) {
        return SizeLimit(listed != 0 ? listed : kLargestListedSize, true, listed);
    }

    // The most bytes the body may have, given the length the server announced (if any).
    constexpr std::uint64_t allowed(std::optional<std::uint64_t> announced) const {
        if (wraps_ && announced && *announced > bytes_ &&
            static_cast<std::uint32_t>(*announced) == lowBits_) {
            return *announced;
        }
        return bytes_;
    }

private:
    static constexpr std::uint64_t kLargestListedSize = 0xFFFFFFFFu;

    constexpr SizeLimit(std::uint64_t bytes, bool wraps, std::uint32_t lowBits = 0)
        : bytes_(bytes), wraps_(wraps), lowBits_(lowBits) {}

    std::uint64_t bytes_;
    bool wraps_;
    std::uint32_t lowBits_;
};

// Bounds of the files that have a natural size, each far above what a large game needs
// (200,000 files, 1,000 update steps, step archives of 4 GiB in 2 MiB pieces).
//
// The list of update steps: about 1.3 KB a step with long addresses and a check value
// of 512 Base64 characters, so 1,000 steps take some 1.3 MB.
inline constexpr SizeLimit kStepListLimit = SizeLimit::atMost(std::uint64_t{16} << 20);
// The packed file list: some 40 bytes an entry once packed, 8 MB for 200,000 files; even
// names of the full 259 bytes that do not pack at all stay below 56 MB.
inline constexpr SizeLimit kFileListLimit = SizeLimit::atMost(std::uint64_t{64} << 20);
// A step's .torrent: 20 bytes a piece, 40 KiB for 4 GiB in 2 MiB pieces (320 KiB in
// 256 KiB pieces). The torrent library itself loads no file above 10 MB.
inline constexpr SizeLimit kTorrentLimit = SizeLimit::atMost(std::uint64_t{8} << 20);

}  // namespace transfer
