#include "archive/entry_plan.h"

#include <archive_entry.h>

#include <optional>

#include "archive/control_files.h"
#include "archive/entry_name.h"
#include "archive/entry_path.h"

namespace unpack {

namespace {

EntryPlan placed(EntryPlan::Kind kind, const std::string& name, const std::string& path) {
    return {kind, name == path ? std::string() : name, path};
}

EntryPlan refused(std::string name, const char* why) {
    return {EntryPlan::Kind::refused, std::move(name), {}, why};
}

}  // namespace

EntryPlan planEntry(archive_entry* entry, std::string_view fileMask) {
    const std::optional<std::string> read = entryName(entry);
    if (!read) {
        return refused("", "its name cannot be read");
    }
    const std::string& name = *read;
    const std::optional<std::string> path = pathInsideDestination(name);
    if (!path) {
        return refused(name, "its path leaves the destination");
    }
    if (const char* problem = windowsNameProblem(*path)) {
        return refused(name, problem);
    }
    if (isLauncherControlFile(*path)) {
        return refused(name, "it names one of the launcher's own files");
    }
    // A link's target may be text libarchive cannot convert (on Windows); its type
    // still says it is a link.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        archive_entry_filetype(entry) == AE_IFLNK) {
        return refused(name, "it is a link");
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return placed(EntryPlan::Kind::directory, name, *path);
        case AE_IFREG:
            break;
        default:
            return refused(name, "it is neither a file nor a folder");
    }
    if (path->empty()) {
        return refused(name, "a file cannot be the destination itself");
    }
    const auto slash = path->rfind('/');
    const std::string_view fileName = slash == std::string::npos
                                          ? std::string_view(*path)
                                          : std::string_view(*path).substr(slash + 1);
    if (!matchesFileMask(fileName, fileMask)) {
        return placed(EntryPlan::Kind::skipped, name, *path);
    }
    return placed(EntryPlan::Kind::file, name, *path);
}

}  // namespace unpack
