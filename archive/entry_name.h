// An entry's name as UTF-8, as libarchive holds it on this system (entry_name_posix.cpp,
// entry_name_win.cpp).
#pragma once

#include <optional>
#include <string>

struct archive_entry;

namespace unpack {

// Nothing when the name cannot be read. libarchive on POSIX converts names to the
// thread's locale (UTF-8 while Utf8EntryNames lives); on Windows it holds them as
// UTF-16, and a "C" locale of the C run-time cannot convert them to narrow text.
std::optional<std::string> entryName(archive_entry* entry);

}  // namespace unpack
