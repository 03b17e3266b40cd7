// An entry's name as UTF-8, as libarchive holds it on this system (entry_name_posix.cpp,
// entry_name_win.cpp).
#pragma once

#include <optional>
#include <string>

struct archive;
struct archive_entry;

namespace unpack {

// Nothing when the name cannot be read. libarchive on POSIX converts names to the
// thread's locale (UTF-8 while Utf8EntryNames lives); on Windows it holds them as
// UTF-16, and a "C" locale of the C run-time cannot convert them to narrow text.
std::optional<std::string> entryName(archive_entry* entry);

// Tells a reader how to read names that carry no mark of their character set. zip on
// Linux stores UTF-8 names without one, and that is what archives for this launcher
// hold: on POSIX the UTF-8 locale of Utf8EntryNames reads them so; on Windows the C
// run-time's "C" locale would turn each byte into a letter of its own.
void readUnmarkedNamesAsUtf8(struct archive* reader);

}  // namespace unpack
