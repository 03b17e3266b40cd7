// The CRC-32 register the file list records for each installed file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace transfer {

namespace file_crc {

// The register starts at all ones and is not inverted at the end, so an empty file
// gives 0xFFFFFFFF and every other value is the complement of the common CRC-32.
inline constexpr std::uint32_t kStart = 0xFFFFFFFFu;

// Runs the register over `size` more bytes; feeding a file in pieces gives the same
// register as feeding it whole. Uses the carry-less-multiply kernel where the processor
// has one.
std::uint32_t update(std::uint32_t reg, const void* data, std::size_t size);

}  // namespace file_crc

}  // namespace transfer
