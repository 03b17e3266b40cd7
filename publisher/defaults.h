// Defaults of the publisher that must agree with a launcher build.
#pragma once

#include <array>
#include <cstdint>

#include "settings/build_settings.h"

namespace publisher {

// The four bytes that mask the start of the packed file list. It must be the value the
// launcher was built with; --mask overrides it.
inline constexpr std::array<std::uint8_t, 4> kDefaultFileListMask{
    settings::kFileListMask[0], settings::kFileListMask[1], settings::kFileListMask[2],
    settings::kFileListMask[3]};

// Key size of new check keys: a 3072-bit key gives the 1792-byte PKCS #8 form the launcher
// setting is made for.
inline constexpr unsigned kDefaultKeyBits = 3072;

}  // namespace publisher
