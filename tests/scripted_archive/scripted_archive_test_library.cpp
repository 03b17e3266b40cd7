// An archive library for tests: its ExtractEx plays a fixed script of callbacks
// instead of reading an archive, and it counts what the launcher asked of it. Built
// with SCRIPTED_CONTRACT_ONLY it lacks QuarnArchiveFeatures, as another maker's library
// would: its callback 10 then carries small numbers, not text, and ExtractEx returns 0.
#include <atomic>
#include <string_view>

#include "contracts/archive_contract.h"

namespace {
ArchiveCallbacks* registered = nullptr;
std::atomic<int> cancels{0};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ALZDllInitEx2(ArchiveCallbacks* callbacks) {
    registered = callbacks;
}

#ifdef SCRIPTED_CONTRACT_ONLY
__attribute__((visibility("default"))) int ExtractEx(ExtractParams* params) {
    if (!registered || params->size != sizeof(ExtractParams)) return 0;
    const auto userData = reinterpret_cast<ArchiveArg>(params->userData);
    registered->onExtractProgress(userData, 0, 0);
    registered->onExtractLog(userData, 2, 7);  // its own meaning: no address
    registered->onExtractLog(1, 1, 1);
    registered->onExtractProgress(userData, 0, kExtractProgressScale);
    return 0;
}
#else
__attribute__((visibility("default"))) std::uint32_t QuarnArchiveFeatures() {
    return kArchiveLogLines | kArchiveExtractResult;
}

__attribute__((visibility("default"))) int ExtractEx(ExtractParams* params) {
    if (!registered || params->size != sizeof(ExtractParams)) return 0;
    for (ArchiveArg progress :
         {ArchiveArg{0}, ArchiveArg{1999}, ArchiveArg{2000}, kExtractProgressScale}) {
        registered->onExtractProgress(reinterpret_cast<ArchiveArg>(params->userData), 0, progress);
    }
    registered->onExtractLog(reinterpret_cast<ArchiveArg>(params->userData),
                             kArchiveLogEntryRefused,
                             reinterpret_cast<ArchiveArg>("scripted line \xC3\xBC"));
    registered->onExtractLog(reinterpret_cast<ArchiveArg>(params->userData), kArchiveLogEntryFailed,
                             0);  // no text: nothing to show
    // "partial.zip" stands for an archive not every entry of which could be extracted.
    return std::string_view(params->archivePath) == "partial.zip" ? 0 : 1;
}
#endif

__attribute__((visibility("default"))) void Cancel() {
    ++cancels;
}

// Test hooks.
__attribute__((visibility("default"))) ArchiveCallbacks* scriptedRegistered() {
    return registered;
}
__attribute__((visibility("default"))) int scriptedCancels() {
    return cancels;
}

}  // extern "C"
