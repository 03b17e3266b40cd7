// How a full disk is said in the launcher's log, by every part of it alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace common {

// "not enough disk space : PATH : FREE bytes free, NEEDED bytes needed", or only
// "not enough disk space : PATH" when either figure is not known. The archive contract
// spells the same form for archive libraries (notEnoughDiskSpaceLine), which build
// without the launcher's code.
std::string notEnoughDiskSpace(const std::wstring& path,
                               std::optional<std::uint64_t> freeBytes = std::nullopt,
                               std::optional<std::uint64_t> neededBytes = std::nullopt);

}  // namespace common
