// The packed file list (raw DEFLATE) as the server sends it, through the file unpacker.
// The mask is zero here, so that seeds are plain raw DEFLATE streams; the limit is
// small, so that a bomb is found in a few milliseconds rather than 64 MiB.
#include <cstdint>
#include <filesystem>

#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "launcher/common/strings.h"
#include "launcher/transfer/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
    const std::string source = fuzz::writeScratchFile("FileInfo.dat", data, size);
    const std::string target = source + ".quarn";
    const transfer::UnpackResult result = transfer::unpackFile(
        common::toWide(source), common::toWide(target), transfer::FileListMask{},
        [] { return true; }, kLimit);
    FUZZ_CHECK(result.status != transfer::UnpackStatus::noSource &&
               result.status != transfer::UnpackStatus::noTarget);
    FUZZ_CHECK(result.status == transfer::UnpackStatus::tooLarge || result.unpackedBytes <= kLimit);
    if (result.status == transfer::UnpackStatus::complete)
        FUZZ_CHECK(std::filesystem::file_size(target) == result.unpackedBytes);
    if (size == 0) FUZZ_CHECK(result.status == transfer::UnpackStatus::cutShort);
    return 0;
}
