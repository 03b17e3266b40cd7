/*
 * Builds a per-version folder of files, switches a symbolic link to it, and undoes both unless the
 * publish is committed. The order is build, swap, commit on one object; the flags set along the
 * way tell the destructor how much to take back. Errors in build and swap come back as false plus
 * a text, while cleanup errors are dropped.
 */
#include "publisher/repair_copies.h"

#include <cstdio>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace publisher {

namespace {

constexpr char kLink[] = "Real";
constexpr char kPrefix[] = "real_";

// Pads to at least four digits: 7 gives real_0007, 12345 gives real_12345.
std::string folderName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", kPrefix, version);
    return name;
}

bool fail(std::string& error, const std::string& what, const std::error_code& ec) {
    error = what + ": " + ec.message();
    return false;
}

// Replaces `link` by a symbolic link to `target` in one rename.
[[nodiscard]] bool pointLink(const fs::path& link, const fs::path& target, std::error_code& ec) {
    // The temporary link sits beside the final one, so the rename stays within one directory and
    // readers see either the old target or the new.
    const fs::path fresh =
        link.parent_path() / (".Real.partial-" + std::to_string(std::random_device{}() % 1000000));
    fs::create_directory_symlink(target, fresh, ec);
    if (!ec) fs::rename(fresh, link, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
    }
    return !ec;
}

}  // namespace

RepairCopies::RepairCopies(fs::path pds, int version)
    : pds_(std::move(pds)), folder_(pds_ / folderName(version)) {}

RepairCopies::~RepairCopies() {
    if (committed_) return;
    std::error_code ignored;
    // A directory cannot be renamed over a symbolic link, so the link goes first.
    if (swapped_ && movedFolder_) {
        fs::remove(pds_ / kLink, ignored);
        fs::rename(pds_ / previous_, pds_ / kLink, ignored);
    } else if (swapped_ && !previous_.empty()) {
        // Undoing in a destructor: nothing is left to report a failed restore to.
        (void)pointLink(pds_ / kLink, previous_, ignored);
    }
    if (built_) fs::remove_all(folder_, ignored);
}

bool RepairCopies::build(const std::vector<GameFile>& newest, const std::vector<GameFile>& served,
                         std::string& error) {
    std::error_code ec;
    fs::remove_all(folder_, ec);  // left by a publish that did not finish
    // Set before any file is written, so a build that fails halfway is also cleaned up.
    built_ = true;
    std::map<std::string, const GameFile*> old;
    for (const auto& file : served) old[file.name] = &file;
    for (const auto& file : newest) {
        const fs::path target = folder_ / file.name;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create " + target.parent_path().string(), ec);
        const auto found = old.find(file.name);
        // Hard links share one inode and so one mode, which is why equal content alone is not
        // enough.
        if (found != old.end() && found->second->sha1 == file.sha1 &&
            found->second->mode == file.mode) {
            fs::create_hard_link(found->second->source, target, ec);
            // A failed link, for instance across file systems, falls through to a plain copy.
            if (!ec) continue;
        }
        fs::copy_file(file.source, target, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail(error, "cannot copy " + file.source.string() + " to " + target.string(),
                        ec);
    }
    return true;
}

bool RepairCopies::swap(std::string& error) {
    const fs::path link = pds_ / kLink;
    std::error_code ec;
    // Does not follow the link, so a link to a folder is not taken for a plain folder.
    const auto status = fs::symlink_status(link, ec);
    if (fs::is_symlink(status)) {
        previous_ = fs::read_symlink(link, ec);
    } else if (fs::is_directory(status)) {
        // The first versioned publish keeps the plain folder as the version before.
        previous_ = std::string(kPrefix) + "unversioned";
        fs::rename(link, pds_ / previous_, ec);
        if (ec) return fail(error, "cannot move " + link.string(), ec);
        swapped_ = movedFolder_ = true;  // from here on a failure puts the folder back
    } else if (fs::exists(status)) {
        return error = link.string() + " is neither a folder nor a link", false;
    }
    // The target is a bare folder name, resolved from the link's own directory.
    if (!pointLink(link, folder_.filename(), ec))
        return fail(error, "cannot point " + link.string() + " at " + folder_.string(), ec);
    swapped_ = true;
    return true;
}

void RepairCopies::commit() {
    committed_ = true;
    std::error_code ec;
    const std::string current = folder_.filename().string();
    const std::string before = previous_.filename().string();
    for (fs::directory_iterator it(pds_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // With real_0007 current and real_0006 before it, real_0005 is deleted. The link itself
        // survives because the prefix match is case-sensitive.
        if (name.rfind(kPrefix, 0) == 0 && name != current && name != before) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace publisher
