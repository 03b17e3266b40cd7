// The standard (reflected, polynomial 0xEDB88320) CRC-32 lookup table. The file check
// computes with libdeflate (transfer/crc32.h); this byte-wise table is the reference
// that its tests, the publisher's and the benchmark compare against.
#pragma once

#include <array>
#include <cstdint>

namespace logic {

using Crc32Table = std::array<std::uint32_t, 256>;

constexpr Crc32Table buildCrc32Table() {
    Crc32Table table{};
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        std::uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[index] = value;
    }
    return table;
}

}  // namespace logic
