#include "tests/support/small_file_system.h"

// Windows mounts no file system for one process.
bool mountSmallFileSystem(const std::filesystem::path&, const char*) {
    return false;
}

void unmountSmallFileSystem(const std::filesystem::path&) {}
