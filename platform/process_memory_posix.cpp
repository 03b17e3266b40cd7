#include <fcntl.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_memory.h"

namespace platform {
namespace {

// Reads /proc/self/maps line by line through a fixed buffer.
class MapsReader {
public:
    MapsReader() : fd_(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
    ~MapsReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // The next line without its line feed (cut to the buffer's size); null at the end.
    const char* next() {
        for (;;) {
            if (char* end =
                    static_cast<char*>(std::memchr(buffer_ + start_, '\n', used_ - start_))) {
                *end = '\0';
                const char* line = buffer_ + start_;
                start_ = static_cast<std::size_t>(end - buffer_) + 1;
                return line;
            }
            std::memmove(buffer_, buffer_ + start_, used_ - start_);
            used_ -= start_;
            start_ = 0;
            if (used_ == sizeof buffer_ - 1) {  // a line longer than the buffer: cut it
                buffer_[used_] = '\0';
                used_ = 0;
                return buffer_;
            }
            const ssize_t got = ::read(fd_, buffer_ + used_, sizeof buffer_ - 1 - used_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (used_ == 0) return nullptr;
                buffer_[used_] = '\0';
                used_ = 0;
                return buffer_;
            }
            used_ += static_cast<std::size_t>(got);
        }
    }

private:
    int fd_;
    char buffer_[8192];
    std::size_t start_ = 0;
    std::size_t used_ = 0;
};

std::uint64_t parseHex(const char*& p) {
    std::uint64_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
        else
            return value;
    }
}

struct Mapping {
    std::uint64_t start = 0, end = 0;
    bool read = false, write = false, execute = false, fileBacked = false;
};

bool parseMapping(const char* line, Mapping& m) {
    const char* p = line;
    m.start = parseHex(p);
    if (*p++ != '-') return false;
    m.end = parseHex(p);
    if (*p++ != ' ' || std::strlen(p) < 4) return false;
    m.read = p[0] == 'r';
    m.write = p[1] == 'w';
    m.execute = p[2] == 'x';
    // Fields: perms offset dev inode [path]; a non-zero inode means a file.
    for (int field = 0; field < 3 && *p; ++field) {
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    m.fileBacked = *p && *p != '0';
    return true;
}

std::uint32_t protectionOf(const Mapping& m) {
    if (!m.read && !m.write && !m.execute) return kPageNoAccess;
    if (m.execute)
        return m.write ? kPageExecuteReadWrite : m.read ? kPageExecuteRead : kPageExecute;
    return m.write ? kPageReadWrite : kPageReadOnly;
}

constexpr std::uint64_t kPage = 4096;

}  // namespace

bool queryMemoryRegion(std::uint64_t address, MemoryRegion& region) {
    region = {};
    MapsReader maps;
    if (!maps.ok()) return false;
    std::uint64_t gapStart = 0;
    while (const char* line = maps.next()) {
        Mapping m;
        if (!parseMapping(line, m)) continue;
        if (address < m.start) {
            region.base = address & ~(kPage - 1);
            region.size = m.start - region.base;
            region.state = kMemFree;
            region.protect = kPageNoAccess;
            return true;
        }
        if (address < m.end) {
            region.base = m.start;
            region.allocationBase = m.start;
            region.size = m.end - m.start;
            region.protect = region.allocationProtect = protectionOf(m);
            region.state = kMemCommit;
            region.type = !m.fileBacked ? kMemPrivate : m.execute ? kMemImage : kMemMapped;
            return true;
        }
        gapStart = m.end;
    }
    region.base = address & ~(kPage - 1);
    region.size = region.base >= gapStart ? (0 - region.base) : 0;
    region.state = kMemFree;
    region.protect = kPageNoAccess;
    return true;
}

bool readMemory(std::uint64_t address, void* out, std::size_t size) {
    // The kernel copies, so an unmapped byte is an error code rather than a fault, and
    // sanitizers do not mistake a look at another frame's bytes for a bug.
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};  // NOLINT(performance-no-int-to-ptr)
    const ssize_t copied = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return copied == static_cast<ssize_t>(size);
}

bool executablePath(char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    const ssize_t length = ::readlink("/proc/self/exe", out, capacity - 1);
    if (length <= 0) return false;
    out[length] = '\0';
    return true;
}

namespace {

struct ModuleSearch {
    std::uint64_t address;
    ModuleAddress* result;
};

int inspectModule(dl_phdr_info* info, size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    const std::uint64_t relative = search.address - info->dlpi_addr;
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        if (header.p_vaddr < low) low = header.p_vaddr;
        if (header.p_vaddr + header.p_memsz > high) high = header.p_vaddr + header.p_memsz;
    }
    if (search.address < info->dlpi_addr || relative < low || relative >= high) return 0;

    ModuleAddress& result = *search.result;
    result.moduleFound = true;
    if (info->dlpi_name && info->dlpi_name[0]) {
        std::strncpy(result.path, info->dlpi_name, sizeof result.path - 1);
    } else {
        // The program itself has no name here; unread, the path stays empty.
        (void)executablePath(result.path, sizeof result.path);
    }
    unsigned segment = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        ++segment;
        const std::uint64_t length =
            header.p_filesz > header.p_memsz ? header.p_filesz : header.p_memsz;
        if (header.p_vaddr <= relative && relative <= header.p_vaddr + length) {
            result.segment = segment;
            result.offset = relative - header.p_vaddr;
            break;
        }
    }
    return 1;
}

}  // namespace

void locateModuleAddress(std::uint64_t address, ModuleAddress& result) {
    result = {};
    if (address == 0) return;
    ModuleSearch search{address, &result};
    ::dl_iterate_phdr(inspectModule, &search);
}

}  // namespace platform
