#include "archive/archive_path.h"
#include "archive/wide_text_win.h"
#include "platform/system_path_win.h"

namespace unpack {

int openArchiveFile(struct archive* reader, const char* hostPath, std::size_t blockSize) {
    const std::wstring wide = platform::systemPath(wideFromHost(hostPath));
    if (wide.empty()) {
        archive_set_error(reader, ERROR_NO_UNICODE_TRANSLATION, "the path is not valid text");
        return ARCHIVE_FATAL;
    }
    return archive_read_open_filename_w(reader, wide.c_str(), blockSize);
}

std::ifstream openArchiveStream(const char* hostPath) {
    const std::wstring wide = platform::systemPath(wideFromHost(hostPath));
    return wide.empty() ? std::ifstream() : std::ifstream(wide.c_str(), std::ios::binary);
}

}  // namespace unpack
