// A libarchive reader of one ZIP file. Several may read the same archive at once: each
// keeps its own position, and the seekable ZIP reader passes over an entry's data
// without reading it.
#pragma once

#include <memory>
#include <string>

struct archive;

namespace unpack {

struct ReaderDeleter {
    void operator()(struct archive* reader) const;
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// A reader opened on path; nothing when it cannot be made. An archive that cannot be
// opened still gives a reader, with the reason in it (readerError) and `opened` false.
struct OpenedReader {
    Reader reader;
    bool opened = false;
};
OpenedReader openZip(const char* path);

// The reader's last reason, or a general one when it has none.
std::string readerError(struct archive* reader);

}  // namespace unpack
