// A file that reports are appended to, held exclusively while it is open: a second
// writer (another thread or process) fails to open it rather than mixing its text in.
// Readers are not kept out. Nothing here uses the heap, so a crash handler may use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile() { close(); }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens (creating it when missing) the file at `path`, a narrow path, for appending.
    // `writeThrough` makes every write reach the disk before it returns. False when the
    // file cannot be opened or another writer holds it.
    [[nodiscard]] bool open(const char* path, bool writeThrough);
    bool isOpen() const { return fd_ != -1; }

    // Writes all of `data` at the end of the file.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    void close();

private:
    std::intptr_t fd_ = -1;  // a descriptor on POSIX, a kernel handle on Windows
};

}  // namespace platform
