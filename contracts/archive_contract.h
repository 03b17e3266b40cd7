// The contract between the launcher and its archive library (AZMain.dll, libAZMain.so
// here): three exports and the two records they take, and one optional export of our
// own library (QuarnArchiveFeatures below). An archive library builds against this header
// alone (standard library only), or against the layout it states without it.
//
// Every record starts with its own size. On the 32-bit build every field is 4 bytes
// (52 and 28 bytes in all); on a 64-bit build the pointers and callback arguments
// widen to 8 bytes and the size fields say so.
#pragma once

#include <cstdint>
#include <string>

// Callback arguments are pointer-sized values.
using ArchiveArg = std::intptr_t;

extern "C" {

// The twelve callbacks the launcher registers. Callback 9 reports progress to the user;
// callbacks 3 and 6 answer the library's questions with fixed values; the others do
// nothing, whatever their arguments, and so does callback 10 unless the library
// announces kArchiveLogLines. A library may call any of them from the thread running ExtractEx, and
// only while it runs.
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
    // Callback 10. Only for a library that announces kArchiveLogLines:
    // onExtractLog(user data of the extraction, an ArchiveLogReason, the address of a
    // zero-terminated UTF-8 line): one line for the launcher's log, about an entry that
    // was refused or could not be extracted (naming the entry and why), or about the
    // extraction as a whole. The text is copied before the call returns. For any other
    // library it does nothing: its arguments mean what that library gives them.
    void (*onExtractLog)(ArchiveArg, ArchiveArg, ArchiveArg);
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

// The second argument of onExtractLog.
enum ArchiveLogReason : ArchiveArg {
    kArchiveLogEntryRefused = 1,     // not extracted by rule: outside the destination, a link
                                     // or special file, one of the launcher's own files
    kArchiveLogEntryFailed = 2,      // could not be extracted: damaged data, a write refused
    kArchiveLogNoDiskSpace = 3,      // the destination lacks room (see notEnoughDiskSpaceLine)
    kArchiveLogExtractionFailed = 4  // nothing can be extracted: the archive cannot be read,
                                     // the destination cannot be opened; or what was
                                     // extracted could not be brought onto the disk
};

// How a full disk is said in the log, by the library and the launcher alike:
// "not enough disk space : PATH : FREE bytes free, NEEDED bytes needed", or without
// the figures when they are not known.
inline std::string notEnoughDiskSpaceLine(const std::string& path) {
    return "not enough disk space : " + path;
}
inline std::string notEnoughDiskSpaceLine(const std::string& path, std::uint64_t freeBytes,
                                          std::uint64_t neededBytes) {
    return notEnoughDiskSpaceLine(path) + " : " + std::to_string(freeBytes) + " bytes free, " +
           std::to_string(neededBytes) + " bytes needed";
}

// The full scale of the progress value passed to onExtractProgress.
inline constexpr ArchiveArg kExtractProgressScale = 100000;

// Exports, looked up by name.
inline constexpr char kArchiveInitExport[] = "ALZDllInitEx2";
inline constexpr char kArchiveExtractExport[] = "ExtractEx";
inline constexpr char kArchiveCancelExport[] = "Cancel";

// Registers the callback record; the library may keep the address for its life.
using ArchiveInitFunction = void (*)(ArchiveCallbacks*);
// Extracts one archive. Its result counts only for a library that announces
// kArchiveExtractResult: then non-zero when every entry the mask selects was extracted.
using ArchiveExtractFunction = int (*)(ExtractParams*);
// Ends a running extraction early; may be called from another thread.
using ArchiveCancelFunction = void (*)();

// Optional, and ours: a library that exports it says which of our additions to the
// contract it speaks. A library without it gets the contract above with callback 10
// doing nothing and ExtractEx's result ignored (the step counts as extracted).
inline constexpr char kArchiveFeaturesExport[] = "QuarnArchiveFeatures";
using ArchiveFeaturesFunction = std::uint32_t (*)();
enum ArchiveFeature : std::uint32_t {
    kArchiveLogLines = 1,       // callback 10 is onExtractLog
    kArchiveExtractResult = 2,  // ExtractEx returns 0 when not every entry was extracted
    kArchiveUtf8Paths = 4,      // an ExtractParams path that begins with kUtf8PathMark is
                                // UTF-8 after it (one the ANSI code page cannot hold)
};
// Three bytes no path in an ANSI code page begins with ("ï»¿" in Latin-1): the UTF-8
// byte order mark.
inline constexpr char kUtf8PathMark[] = "\xEF\xBB\xBF";
