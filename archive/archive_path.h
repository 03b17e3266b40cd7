// The archive's path as the host hands it over (ExtractParams), opened the way the
// platform's calls take it: narrow on POSIX; on Windows widened from the host's code page
// (or from UTF-8 after the mark), at any length.
#pragma once

#include <archive.h>

#include <cstddef>
#include <fstream>

namespace unpack {

// archive_read_open_filename on the host's path: ARCHIVE_OK when it opened.
int openArchiveFile(struct archive* reader, const char* hostPath, std::size_t blockSize);

// A binary input stream on the host's path; not good() when it cannot be opened.
std::ifstream openArchiveStream(const char* hostPath);

}  // namespace unpack
