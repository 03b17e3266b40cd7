// The three exports the launcher looks up by name, and the one that tells it this
// library speaks our additions: log lines through callback 10, and a result of ExtractEx
// that says whether every entry was extracted.
//
// Cancel is sticky: once called, every extraction running or started later stops at
// once and reports failure, until the host registers its callbacks again. The launcher
// cancels at shutdown, possibly just as an extraction is starting on its logic thread;
// a flag that the next extraction cleared would let that one run to the end and hold
// up the exit.
#include <atomic>
#include <cstddef>
#include <string>

#include "archive/zip_extraction.h"
#include "contracts/archive_contract.h"

#define ARCHIVE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<ArchiveCallbacks*> registeredCallbacks{nullptr};
std::atomic<bool> cancelRequested{false};

using Callback = void (*)(ArchiveArg, ArchiveArg, ArchiveArg);

// A callback of the registered record, if the record is long enough to hold it; it
// may still be null.
Callback registeredCallback(Callback ArchiveCallbacks::*field, std::size_t offset) {
    const ArchiveCallbacks* callbacks = registeredCallbacks.load();
    if (!callbacks || callbacks->size < offset + sizeof(Callback)) {
        return nullptr;
    }
    return callbacks->*field;
}

Callback progressCallback() {
    return registeredCallback(&ArchiveCallbacks::onExtractProgress,
                              offsetof(ArchiveCallbacks, onExtractProgress));
}

Callback logCallback() {
    return registeredCallback(&ArchiveCallbacks::onExtractLog,
                              offsetof(ArchiveCallbacks, onExtractLog));
}

bool requestUsable(const ExtractParams* params) {
    return params && params->size >= sizeof(ExtractParams) && params->archivePath &&
           params->destination;
}

}  // namespace

ARCHIVE_EXPORT std::uint32_t QuarnArchiveFeatures() {
    return kArchiveLogLines | kArchiveExtractResult | kArchiveUtf8Paths;
}

ARCHIVE_EXPORT void ALZDllInitEx2(ArchiveCallbacks* callbacks) {
    registeredCallbacks.store(callbacks);
    cancelRequested.store(false);
}

ARCHIVE_EXPORT int ExtractEx(ExtractParams* params) {
    if (!requestUsable(params)) {
        return 0;
    }
    const Callback report = progressCallback();
    const Callback log = logCallback();
    const auto userData = reinterpret_cast<ArchiveArg>(params->userData);
    try {
        const unpack::ExtractRequest request{
            params->archivePath,
            params->destination,
            params->fileMask ? params->fileMask : "",
            &cancelRequested,
            [report, userData](std::int64_t progress) {
                if (report) {
                    report(userData, 0, static_cast<ArchiveArg>(progress));
                }
            },
            [log, userData](int reason, const std::string& line) {
                if (log) {
                    log(userData, reason, reinterpret_cast<ArchiveArg>(line.c_str()));
                }
            }};
        return unpack::extractZip(request) ? 1 : 0;
    } catch (...) {
        // Out of memory, or anything else: nothing thrown may reach the host, whose C++
        // run-time is not this library's. A failed extraction is the contract's answer.
        return 0;
    }
}

ARCHIVE_EXPORT void Cancel() {
    cancelRequested.store(true);
}
