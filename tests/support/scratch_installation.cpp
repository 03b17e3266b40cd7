#include "tests/support/scratch_installation.h"

namespace fs = std::filesystem;

ScratchInstallation::ScratchInstallation()
    : previous_(fs::current_path()), sandbox_("installation-test") {
    fs::current_path(sandbox_.root());
}

ScratchInstallation::~ScratchInstallation() {
    fs::current_path(previous_);
}

void ScratchInstallation::write(const std::string& relative, const std::string& content) {
    (void)sandbox_.write(relative, content);  // tests read the path back with root()
}

void ScratchInstallation::remove(const std::string& relative) {
    fs::remove(sandbox_ / relative);
}
