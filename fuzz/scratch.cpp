#include "fuzz/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/non_ascii_name.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz scratch: %s\n", what.c_str());
    std::abort();
}

fs::path makeFolder() {
    std::random_device random;
    fs::path folder = fs::temp_directory_path() /
                      (std::string(kNonAsciiFolderName) + "-fuzz-" + std::to_string(random()));
    std::error_code error;
    if (!fs::create_directories(folder, error)) fail("cannot make " + folder.string());
    fs::current_path(folder, error);
    if (error) fail("cannot enter " + folder.string());
    static const fs::path kept = folder;
    std::atexit([] {
        std::error_code ignored;  // a folder left behind is only litter in the temp dir
        fs::current_path(kept.parent_path(), ignored);
        fs::remove_all(kept, ignored);
    });
    return folder;
}

}  // namespace

const std::string& scratchFolder() {
    static const std::string folder = makeFolder().string();
    return folder;
}

std::string writeScratchFile(const std::string& relative, const std::uint8_t* data,
                             std::size_t size) {
    const fs::path path = fs::path(scratchFolder()) / relative;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) fail("cannot write " + path.string());
    return path.string();
}

}  // namespace fuzz
