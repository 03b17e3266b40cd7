// The launcher's side of the archive library: loading it, registering the callback
// record, and the progress reporting of one extraction.
#pragma once

#include <functional>

#include "contracts/archive_contract.h"
#include "platform/module.h"

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace logic {

// Lives for the duration of one ExtractEx call; the library passes its address back.
struct ExtractProgressContext {
    ui_bridge::InterfaceHandler* ui;
    int step;       // k, 1-based number of the step being applied
    int stepCount;  // n, number of steps to apply in this run
    // Told once, when the progress reaches its full scale: every entry is out, and the
    // library has still to write them to the disk before ExtractEx returns.
    std::function<void()> allExtracted{};
    mutable bool allExtractedTold = false;
};

// Reports extraction progress p (0..100000) of step k of n: the item bar runs with p,
// and the total bar fills the second half of the step's 100 units. At the full scale
// `allExtracted` is told, once.
void reportExtractProgress(const ExtractProgressContext& context, ArchiveArg progress);

// Writes a line the library reported about the extraction (callback 10, for a library
// that announces kArchiveLogLines) to the UI log.
void reportExtractLog(const ExtractProgressContext& context, const char* line);

class ArchiveLibrary {
public:
    // Loads the library by name, learns which of our additions it speaks, and registers
    // the callbacks when it exports the registration call. A library that does not load
    // leaves the object empty.
    explicit ArchiveLibrary(const wchar_t* moduleName);
    ArchiveLibrary(const ArchiveLibrary&) = delete;  // the library keeps &callbacks_
    ArchiveLibrary& operator=(const ArchiveLibrary&) = delete;

    bool loaded() const { return module_.loaded(); }
    ArchiveExtractFunction extractFunction() const;

    // The ArchiveFeature bits the library announced; 0 for a library with the contract's
    // three exports only.
    std::uint32_t features() const { return features_; }

    // Runs ExtractEx (which must exist). False only when a library that announces
    // kArchiveExtractResult says not every entry was extracted; any other library's
    // result is not its word on that, and the extraction counts as done.
    bool extract(ExtractParams& params) const;

    // Asks a running extraction to stop; does nothing when the export is missing.
    void cancel() const;

    const ArchiveCallbacks& callbacks() const { return callbacks_; }

private:
    platform::Module module_;
    std::uint32_t features_;
    ArchiveCallbacks callbacks_;
};

}  // namespace logic
