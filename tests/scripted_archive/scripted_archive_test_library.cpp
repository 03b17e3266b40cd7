// An archive library for tests: its ExtractEx plays a fixed script of callbacks
// instead of reading an archive, and it counts what the launcher asked of it.
#include <atomic>

#include "contracts/archive_contract.h"

namespace {
ArchiveCallbacks* registered = nullptr;
std::atomic<int> cancels{0};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ALZDllInitEx2(ArchiveCallbacks* callbacks) {
    registered = callbacks;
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
    return 1;
}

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
