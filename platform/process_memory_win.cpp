#include <windows.h>

#include <cstring>

#include "platform/process_memory.h"

namespace platform {

// The report's vocabulary is the system's own: protection, state and type pass as they are.
bool queryMemoryRegion(std::uint64_t address, MemoryRegion& region) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info,
                     sizeof info) == 0) {
        return false;
    }
    region.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    region.allocationBase = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
    region.size = info.RegionSize;
    region.allocationProtect = info.AllocationProtect;
    region.state = info.State;
    region.protect = info.Protect;
    region.type = info.Type;
    return true;
}

// Through the process's own memory interface, which reports an unreadable byte as a
// failure instead of faulting.
bool readMemory(std::uint64_t address, void* out, std::size_t size) {
    if (address > UINTPTR_MAX || size > UINTPTR_MAX - address) return false;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(),
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)),
                             out, size, &got) &&
           got == size;
}

namespace {

// The module's file name as UTF-8, the narrow encoding, whatever the process's code
// page: asked wide, converted on the stack (a crash report allocates nothing). False
// when it does not fit.
bool moduleFileName(HMODULE module, char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    wchar_t wide[4096];
    const DWORD units = GetModuleFileNameW(module, wide, 4096);
    if (units == 0 || units >= 4096) return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), out,
                                          static_cast<int>(capacity - 1), nullptr, nullptr);
    if (bytes <= 0) return false;
    out[bytes] = '\0';
    return true;
}

}  // namespace

// The module is the allocation that holds the address; its section comes from its PE
// headers: the first section whose span (the larger of raw and virtual size, end
// included) holds the offset from the module's base, counted from 1.
void locateModuleAddress(std::uint64_t address, ModuleAddress& result) {
    result = ModuleAddress{};
    MemoryRegion region;
    if (!queryMemoryRegion(address, region) || region.allocationBase == 0) return;
    const auto base = region.allocationBase;
    const auto module = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(base));
    if (!moduleFileName(module, result.path, sizeof result.path)) return;
    result.moduleFound = true;

    IMAGE_DOS_HEADER dos{};
    IMAGE_FILE_HEADER file{};
    DWORD signature = 0;
    if (!readMemory(base, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    const std::uint64_t nt = base + static_cast<std::uint32_t>(dos.e_lfanew);
    if (!readMemory(nt, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
        !readMemory(nt + sizeof signature, &file, sizeof file)) {
        return;
    }
    const std::uint64_t relative = address - base;
    std::uint64_t table = nt + sizeof signature + sizeof file + file.SizeOfOptionalHeader;
    for (unsigned i = 0; i < file.NumberOfSections; ++i, table += sizeof(IMAGE_SECTION_HEADER)) {
        IMAGE_SECTION_HEADER section{};
        if (!readMemory(table, &section, sizeof section)) return;
        const std::uint64_t start = section.VirtualAddress;
        const std::uint64_t length = section.SizeOfRawData > section.Misc.VirtualSize
                                         ? section.SizeOfRawData
                                         : section.Misc.VirtualSize;
        if (start <= relative && relative <= start + length) {
            result.segment = i + 1;
            result.offset = relative - start;
            return;
        }
    }
}

bool executablePath(char* out, std::size_t capacity) {
    return moduleFileName(nullptr, out, capacity);
}

}  // namespace platform
