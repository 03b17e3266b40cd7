/*
 * Makes a folder of its own in the system's temporary directory, writes files into it on request
 * and deletes it at the end. The constructor either sets root_ or throws, so the other methods can
 * count on a folder. The destructor reports no errors, since it must not throw.
 */
#include "tests/support/sandbox.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "tests/support/scratch_letters.h"

namespace fs = std::filesystem;

Sandbox::Sandbox(const std::string& purpose) {
    // The name is UTF-8 text, which a path takes as such on every platform only as u8.
    const auto* letters = reinterpret_cast<const char8_t*>(scratchFolderLetters());
    const std::u8string stem = std::u8string(purpose.begin(), purpose.end()) + u8"-" + letters;
    std::random_device random;
    for (int attempt = 0; root_.empty(); ++attempt) {
        if (attempt == 100)
            throw std::runtime_error("cannot make a scratch folder below " +
                                     fs::temp_directory_path().string());
        const std::string suffix = "." + std::to_string(random());
        const fs::path candidate =
            fs::temp_directory_path() / (stem + std::u8string(suffix.begin(), suffix.end()));
        // A name that exists already gives false, so no folder is shared; the next round draws
        // another suffix.
        if (fs::create_directory(candidate)) root_ = candidate;
    }
    // Ours alone, as a folder from mkdtemp would be.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
}

Sandbox::~Sandbox() {
    std::error_code error;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(root_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The walk enters a folder only at the next increment, so its rights must be back by then.
        // Links are left out because permissions would follow them out of the sandbox.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
}

fs::path Sandbox::write(const fs::path& relative, const std::string& content) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    return path;
}
