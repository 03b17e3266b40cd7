// One extraction of a ZIP archive into a destination directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace unpack {

struct ExtractRequest {
    const char* archivePath;
    const char* destination;  // an existing directory
    std::string_view fileMask;
    // Checked between entries and between blocks of data; once set, the extraction
    // stops, removes the file it was writing and reports failure.
    const std::atomic<bool>* cancel;
    // Receives 0 first, then rising values, and 100000 once every entry was handled.
    std::function<void(std::int64_t)> progress;
    // Receives one line, with an ArchiveLogReason, for every entry refused or not
    // extracted, and for an archive or a destination that cannot be used. May be empty.
    std::function<void(int, const std::string&)> log;
};

// Extracts every entry the mask selects. Directories are created, regular files
// replace what stood under their name, and entries that would leave the destination
// (absolute or ".." paths, links and other special files) or name one of the
// launcher's own files are refused without writing anything for them. Nothing at all
// is written when the destination lacks the room the entries need at their peak
// (each file is whole beside the one it replaces before that one goes). A file gets the permissions
// the archive stored for it (never a set-id or sticky bit, never more than the umask allows); an
// entry made where no Unix mode is stored keeps the permissions of the file it replaces. Returns
// true only when every selected entry was extracted.
[[nodiscard]] bool extractZip(const ExtractRequest& request);

}  // namespace unpack
