#include "archive/archive_path.h"

namespace unpack {

int openArchiveFile(struct archive* reader, const char* hostPath, std::size_t blockSize) {
    return archive_read_open_filename(reader, hostPath, blockSize);
}

std::ifstream openArchiveStream(const char* hostPath) {
    return std::ifstream(hostPath, std::ios::binary);
}

}  // namespace unpack
