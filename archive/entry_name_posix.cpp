/*
 * Reads an entry's name as UTF-8, falling back to libarchive's narrow form of the name when that
 * gives null.
 */
#include <archive_entry.h>

#include "archive/entry_name.h"

namespace unpack {

std::optional<std::string> entryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) {
        name = archive_entry_pathname(entry);
    }
    if (!name) {
        return std::nullopt;
    }
    return std::string(name);
}

void readUnmarkedNamesAsUtf8(struct archive*) {}

}  // namespace unpack
