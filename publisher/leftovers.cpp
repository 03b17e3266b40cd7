#include "publisher/leftovers.h"

#include <algorithm>

#include "publisher/progress.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

bool isLeftover(const fs::path& path, const fs::path& tree) {
    const std::string name = path.filename().string();
    if (name.empty() || name[0] != '.') return false;
    if (name.find(".partial-") != std::string::npos || name == ".quarn.exe.next") return true;
    return name.rfind(".work-", 0) == 0 && path.parent_path() == tree;
}

std::uint64_t bytesIn(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (fs::is_regular_file(status)) return fs::file_size(path, ec);
    std::uint64_t total = 0;
    if (!fs::is_directory(status)) return total;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
    return total;
}

}  // namespace

std::vector<Leftover> findLeftovers(const fs::path& tree) {
    std::vector<Leftover> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(tree, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        // The repair copies hold the game's own files, whatever their names; nothing is
        // written in them under a temporary name.
        if (it->path().parent_path() == tree / "www/pds" &&
            (it->path().filename() == "Real" ||
             it->path().filename().string().rfind("real_", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!isLeftover(it->path(), tree)) continue;
        found.push_back({it->path(), bytesIn(it->path())});
        it.disable_recursion_pending();
    }
    std::sort(found.begin(), found.end(),
              [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    return found;
}

bool removeLeftovers(const fs::path& tree, std::string& error) {
    bool all = true;
    for (const auto& leftover : findLeftovers(tree)) {
        std::error_code ec;
        fs::remove_all(leftover.path, ec);
        if (ec) {
            error = "cannot remove " + leftover.path.string() +
                    ", left by an interrupted publish: " + ec.message();
            all = false;
            continue;
        }
        warn("removed " + leftover.path.string() + " (" + amount(leftover.bytes, "bytes") +
             "), left by an interrupted publish");
    }
    return all;
}

TreeCheck leftoverCheck() {
    return {"leftovers", [](ServedTree& tree, const auto& fault) {
                for (const auto& leftover : findLeftovers(tree.root))
                    fault("leftover", leftover.path.lexically_relative(tree.root).generic_string(),
                          leftover.path.string() + " (" + amount(leftover.bytes, "bytes") +
                              ") was left by an interrupted publish; the next release --add or "
                              "resign removes it");
            }};
}

}  // namespace publisher
