#include "publisher/file_text.h"

#include <fstream>
#include <iterator>

namespace publisher {

std::string readRegularFile(const std::filesystem::path& path, bool& ok) {
    // A folder opens as a stream but fails on the first read: only files are read.
    std::error_code ec;
    ok = false;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    ok = static_cast<bool>(in) || in.eof();
    return ok ? content : std::string();
}

}  // namespace publisher
