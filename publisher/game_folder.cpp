#include "publisher/game_folder.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace publisher {

bool collectGameFiles(const fs::path& folder, std::vector<GameFile>& files, std::string& error) {
    files.clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return error = folder.string() + " is not a folder", false;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->status(ec);
        if (ec) break;
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status))
            return error = it->path().string() + " is neither a file nor a folder", false;
        GameFile file;
        file.source = it->path();
        file.name = it->path().lexically_relative(folder).generic_string();
        file.size = fs::file_size(it->path(), ec);
        if (ec) break;
        files.push_back(std::move(file));
    }
    if (ec) return error = "cannot read " + folder.string() + ": " + ec.message(), false;
    std::sort(files.begin(), files.end(),
              [](const GameFile& a, const GameFile& b) { return a.name < b.name; });
    return true;
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const auto sizeA = fs::file_size(a, ec1), sizeB = fs::file_size(b, ec2);
    if (ec1 || ec2 || sizeA != sizeB) return false;
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB) return false;
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    while (inA && inB) {
        inA.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
        inB.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
        if (inA.gcount() != inB.gcount() ||
            !std::equal(bufA.begin(), bufA.begin() + inA.gcount(), bufB.begin()))
            return false;
    }
    return inA.eof() && inB.eof();
}

unsigned shippedPermissions(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (ec || perms == fs::perms::unknown) return 0644;
    return static_cast<unsigned>(perms & fs::perms::all);
}

}  // namespace publisher
