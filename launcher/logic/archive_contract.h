// The contract between the launcher and its archive library (AZMain.dll, libAZMain.so
// here): three exports and the two records they take. An archive library builds
// against this header alone (standard library only).
//
// Every record starts with its own size. On the 32-bit build every field is 4 bytes
// (52 and 28 bytes in all); on a 64-bit build the pointers and callback arguments
// widen to 8 bytes and the size fields say so.
#pragma once

#include <cstdint>

// Callback arguments are pointer-sized values.
using ArchiveArg = std::intptr_t;

extern "C" {

// The twelve callbacks the launcher registers. Only callback 9 reports anything;
// callbacks 3 and 6 answer the library's questions with fixed values.
struct ArchiveCallbacks {
    std::uint32_t size;
    void (*callback1)(ArchiveArg);
    void (*callback2)(ArchiveArg);
    void (*callback3)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, std::int32_t*);
    void (*callback4)(ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback5)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback6)(ArchiveArg, ArchiveArg, std::int32_t*);
    void (*callback7)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback8)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg);
    // onExtractProgress(user data of the extraction, ignored, progress 0..100000)
    void (*onExtractProgress)(ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback10)(ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback11)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg);
    void (*callback12)(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg);
};

// One extraction. Strings are zero-terminated, in the platform's narrow encoding.
struct ExtractParams {
    std::uint32_t size;
    void* userData;           // handed back as the first argument of onExtractProgress
    const char* archivePath;  // full path of the archive
    const char* destination;  // directory to extract into
    const char* fileMask;     // "*.*"
    ArchiveArg reserved1;     // 0
    ArchiveArg reserved2;     // 0
};

}  // extern "C"

static_assert(sizeof(void*) != 4 || sizeof(ArchiveCallbacks) == 52);
static_assert(sizeof(void*) != 4 || sizeof(ExtractParams) == 28);

// The full scale of the progress value passed to onExtractProgress.
inline constexpr ArchiveArg kExtractProgressScale = 100000;

// Exports, looked up by name.
inline constexpr char kArchiveInitExport[] = "ALZDllInitEx2";
inline constexpr char kArchiveExtractExport[] = "ExtractEx";
inline constexpr char kArchiveCancelExport[] = "Cancel";

// Registers the callback record; the library may keep the address for its life.
using ArchiveInitFunction = void (*)(ArchiveCallbacks*);
// Extracts one archive; returns non-zero when every entry was extracted.
using ArchiveExtractFunction = int (*)(ExtractParams*);
// Ends a running extraction early; may be called from another thread.
using ArchiveCancelFunction = void (*)();
