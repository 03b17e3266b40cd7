#include "tests/support/scratch_installation.h"

#include <stdlib.h>

#include <fstream>

#include "tests/support/non_ascii_name.h"

namespace fs = std::filesystem;

ScratchInstallation::ScratchInstallation() : previous_(fs::current_path()) {
    std::string pattern = std::string("/tmp/installation-test-") + kNonAsciiFolderName + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::current_path(root_);
}

ScratchInstallation::~ScratchInstallation() {
    fs::current_path(previous_);
    fs::remove_all(root_);
}

void ScratchInstallation::write(const std::string& relative, const std::string& content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void ScratchInstallation::remove(const std::string& relative) {
    fs::remove(root_ / relative);
}
