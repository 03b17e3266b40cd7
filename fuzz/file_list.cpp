// The unpacked file list of the integrity check, as the server's FileInfo.dat gives it.
#include "launcher/transfer/file_list.h"

#include <cstdint>
#include <span>

#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reading = file_list::read(std::span(data, size), [] { return true; });
    // Nothing outside the installation is ever kept for examination or download.
    for (const auto& [path, record] : reading.files) FUZZ_CHECK(file_list::staysInside(path));
    FUZZ_CHECK(reading.badEntries.size() <= file_list::kKeptBadEntries);
    FUZZ_CHECK(reading.badEntries.size() <= reading.badEntryCount);
    FUZZ_CHECK(reading.end == file_list::End::terminator ||
               reading.end == file_list::End::cutShort);
    return 0;
}
