// The calling process's own address space, read the way a crash report needs it: which
// region holds an address, reading memory without faulting, and which loaded module
// (and which of its load segments) an address belongs to. Nothing here uses the heap,
// so a crash handler may call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Protection, state and type use the values of the report's vocabulary.
enum : std::uint32_t {
    kPageNoAccess = 0x01,
    kPageReadOnly = 0x02,
    kPageReadWrite = 0x04,
    kPageWriteCopy = 0x08,
    kPageExecute = 0x10,
    kPageExecuteRead = 0x20,
    kPageExecuteReadWrite = 0x40,
    kPageExecuteWriteCopy = 0x80,
    kMemCommit = 0x1000,
    kMemReserve = 0x2000,
    kMemFree = 0x10000,
    kMemPrivate = 0x20000,
    kMemMapped = 0x40000,
    kMemImage = 0x1000000,
};

// One mapping, or the unmapped gap that holds the address (state kMemFree, protection
// kPageNoAccess, no allocation base).
struct MemoryRegion {
    std::uint64_t base = 0;
    std::uint64_t allocationBase = 0;
    std::uint64_t size = 0;
    std::uint32_t allocationProtect = 0;
    std::uint32_t state = 0;
    std::uint32_t protect = 0;
    std::uint32_t type = 0;
};

// False only when the address space cannot be inspected at all.
[[nodiscard]] bool queryMemoryRegion(std::uint64_t address, MemoryRegion& region);

// Copies `size` bytes at `address`; false (and nothing trusted in `out`) when any of
// them is not readable. Never faults.
[[nodiscard]] bool readMemory(std::uint64_t address, void* out, std::size_t size);

// Where a code address lies: the module's file path and the load segment (counted from
// 1 among the module's loadable segments, in program-header order) with the offset
// into it. `moduleFound` without a segment leaves segment and offset at 0.
struct ModuleAddress {
    bool moduleFound = false;
    char path[4096] = {};
    unsigned segment = 0;
    std::uint64_t offset = 0;
};
void locateModuleAddress(std::uint64_t address, ModuleAddress& result);

// The running executable's path; false when it cannot be read.
[[nodiscard]] bool executablePath(char* out, std::size_t capacity);

}  // namespace platform
