#include "publisher/file_text.h"

#include <fstream>
#include <iterator>

namespace publisher {

bool readRegularFile(const std::filesystem::path& path, std::string& content) {
    // A folder opens as a stream but fails on the first read: only files are read.
    std::error_code ec;
    content.clear();
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), {});
    if (static_cast<bool>(in) || in.eof()) return true;
    content.clear();
    return false;
}

}  // namespace publisher
