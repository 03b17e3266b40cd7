/*
 * Builds the full-disk log text from the narrowed path and, when both are known, two byte counts.
 */
#include "launcher/common/disk_space_text.h"

#include "launcher/common/strings.h"

namespace common {

std::string notEnoughDiskSpace(const std::wstring& path, std::optional<std::uint64_t> freeBytes,
                               std::optional<std::uint64_t> neededBytes) {
    std::string text = "not enough disk space : " + toNarrow(path);
    // A count of 0 still prints: the optionals are tested, not their values.
    if (freeBytes && neededBytes) {
        text += " : " + std::to_string(*freeBytes) + " bytes free, " +
                std::to_string(*neededBytes) + " bytes needed";
    }
    return text;
}

}  // namespace common
