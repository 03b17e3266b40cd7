#include <archive.h>
#include <archive_entry.h>

#include "archive/entry_name.h"
#include "archive/wide_text_win.h"

namespace unpack {

std::optional<std::string> entryName(archive_entry* entry) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
        std::string name = utf8FromWide(wide);
        if (!name.empty() || !*wide) {
            return name;
        }
    }
    if (const char* name = archive_entry_pathname_utf8(entry)) {
        return std::string(name);
    }
    return std::nullopt;
}

void readUnmarkedNamesAsUtf8(struct archive* reader) {
    // A name that is no UTF-8 then cannot be read, and its entry is refused as such.
    archive_read_set_format_option(reader, "zip", "hdrcharset", "UTF-8");
}

}  // namespace unpack
