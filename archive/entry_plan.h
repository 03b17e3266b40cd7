// What becomes of an archive entry, judged from its header before anything is written.
#pragma once

#include <string>
#include <string_view>

struct archive_entry;

namespace unpack {

struct EntryPlan {
    enum class Kind { file, directory, skipped, refused };
    Kind kind;
    // As the archive names it, when that is not `path`: most names are their paths, and
    // a step of 200,000 files should not hold each twice.
    std::string name;
    std::string path;               // inside the destination (file and directory)
    const char* refusal = nullptr;  // why, for a refused entry

    // The entry's name in the archive, for the log.
    const std::string& archiveName() const { return name.empty() ? path : name; }
};

// Files and folders inside the destination become what they are; a file the mask
// leaves out is skipped; everything else is refused: a name that would leave the
// destination or that Windows cannot write as named (windowsNameProblem), a link or
// special file (it could point anywhere, and later entries would be written through
// it), and a path that names one of the launcher's own files.
EntryPlan planEntry(archive_entry* entry, std::string_view fileMask);

}  // namespace unpack
