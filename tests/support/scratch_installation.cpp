/*
 * Creates a temporary folder and makes it the current directory for as long as the fixture lives;
 * files in it are written and removed by relative path. The former directory is noted before the
 * change.
 */
#include "tests/support/scratch_installation.h"

#include <fstream>
#include <random>
#include <string>

#include "tests/support/non_ascii_name.h"

namespace fs = std::filesystem;

ScratchInstallation::ScratchInstallation() : previous_(fs::current_path()) {
    // The name is UTF-8 text, which a path takes as such on every platform only as u8.
    const auto* letters = reinterpret_cast<const char8_t*>(kNonAsciiFolderName);
    std::random_device random;
    for (int attempt = 0; root_.empty(); ++attempt) {
        if (attempt == 100) throw std::runtime_error("no scratch installation folder");
        const std::string suffix = "." + std::to_string(random());
        const fs::path candidate =
            fs::temp_directory_path() / (u8"installation-test-" + std::u8string(letters) +
                                         std::u8string(suffix.begin(), suffix.end()));
        if (fs::create_directory(candidate)) root_ = candidate;
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    fs::current_path(root_);
}

ScratchInstallation::~ScratchInstallation() {
    // The folder must not be the current directory when it is deleted: some systems refuse that,
    // and later code would run in a directory that is gone.
    fs::current_path(previous_);
    fs::remove_all(root_);
}

void ScratchInstallation::write(const std::string& relative, const std::string& content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content can be read once
    // write returns.
    std::ofstream(path, std::ios::binary) << content;
}

void ScratchInstallation::remove(const std::string& relative) {
    fs::remove(root_ / relative);
}
