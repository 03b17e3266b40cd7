#include "tests/support/sandbox.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/non_ascii_name.h"

namespace fs = std::filesystem;

Sandbox::Sandbox(const std::string& purpose) {
    std::string pattern =
        (fs::temp_directory_path() / (purpose + "-" + kNonAsciiFolderName + ".XXXXXX")).native();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder below " +
                                 fs::temp_directory_path().native());
    root_ = pattern;
}

Sandbox::~Sandbox() {
    std::error_code error;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(root_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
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
    if (!out.flush()) throw std::runtime_error("cannot write " + path.native());
    return path;
}
