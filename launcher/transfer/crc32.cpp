#include "launcher/transfer/crc32.h"

#include <libdeflate.h>

namespace transfer {

namespace file_crc {

std::uint32_t update(std::uint32_t reg, const void* data, std::size_t size) {
    // libdeflate keeps the common convention (inverted on entry and on exit); our
    // register is that value's complement on both sides.
    return ~libdeflate_crc32(~reg, data, size);
}

}  // namespace file_crc

}  // namespace transfer
