#include <exception>
#include <fstream>

#include "tests/support/odd_entries.h"

namespace fs = std::filesystem;

// Windows has no FIFO in the file system, no file that an administrator cannot read
// and no file whose reads fail: only the folder can be shown, the rest is skipped.
bool placeOddEntry(const fs::path& path, OddEntry kind) {
    removeOddEntry(path);
    fs::create_directories(path.parent_path());
    return kind == OddEntry::directory && fs::create_directory(path);
}

void removeOddEntry(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool returnsWithoutBlocking(const std::function<void()>& read, const fs::path&) {
    read();
    return true;
}
