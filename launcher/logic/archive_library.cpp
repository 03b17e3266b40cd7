#include "launcher/logic/archive_library.h"

#include "launcher/ui_bridge/interface_handler.h"

namespace logic {

namespace {

// The library asks these questions of its host; the launcher gives fixed answers and
// shows the user nothing.
void ignore1(ArchiveArg) {}
void ignore3(ArchiveArg, ArchiveArg, ArchiveArg) {}
void ignore4(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg) {}
void ignore5(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg) {}
void ignore6(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg) {}
void answerOne(ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, ArchiveArg, std::int32_t* answer) {
    if (answer) *answer = 1;
}
void answerZero(ArchiveArg, ArchiveArg, std::int32_t* answer) {
    if (answer) *answer = 0;
}

void onExtractProgress(ArchiveArg userData, ArchiveArg, ArchiveArg progress) {
    // The library hands back the address the launcher gave it as ExtractParams::userData.
    auto* context =
        reinterpret_cast<ExtractProgressContext*>(userData);  // NOLINT(performance-no-int-to-ptr)
    // An extraction started without user data has no UI to report to, so its progress is dropped.
    if (context) reportExtractProgress(*context, progress);
}

// Sits in slot 10 of the record; here the third argument carries the address of a text, not a
// number.
void onExtractLog(ArchiveArg userData, ArchiveArg, ArchiveArg message) {
    auto* context =
        reinterpret_cast<ExtractProgressContext*>(userData);    // NOLINT(performance-no-int-to-ptr)
    const auto* text = reinterpret_cast<const char*>(message);  // NOLINT(performance-no-int-to-ptr)
    if (context && text) reportExtractLog(*context, text);
}

std::uint32_t announcedFeatures(const platform::Module& module) {
    const auto features = module.function<ArchiveFeaturesFunction>(kArchiveFeaturesExport);
    return features ? features() : 0;
}

}  // namespace

void reportExtractLog(const ExtractProgressContext& context, const char* line) {
    // The line is UTF-8, as the launcher's own narrow lines are.
    context.ui->writeLog(line);
}

void reportExtractProgress(const ExtractProgressContext& context, ArchiveArg progress) {
    const std::int64_t p = progress;
    const std::int64_t k = context.step;
    const std::int64_t n = context.stepCount;
    context.ui->setItemProgress(p, kExtractProgressScale);
    context.ui->setTotalProgress(k * 100 - 50 + p / 2000, n * 100);
    if (p >= kExtractProgressScale && context.allExtracted && !context.allExtractedTold) {
        context.allExtractedTold = true;
        context.allExtracted();
    }
}

ArchiveLibrary::ArchiveLibrary(const wchar_t* moduleName)
    : module_(platform::Module::load(moduleName)),
      features_(announcedFeatures(module_)),
      callbacks_{sizeof(ArchiveCallbacks), ignore1, ignore1, answerOne, ignore3, ignore5,
                 answerZero, ignore4, ignore4, onExtractProgress,
                 // Another library's callback 10 means what it makes of it: its
                 // arguments are never read as ours.
                 (features_ & kArchiveLogLines) != 0 ? onExtractLog : ignore3, ignore5, ignore6} {
    if (const auto init = module_.function<ArchiveInitFunction>(kArchiveInitExport)) {
        init(&callbacks_);
    }
}

// Null when the library did not load, so callers must test the result before calling it.
ArchiveExtractFunction ArchiveLibrary::extractFunction() const {
    return module_.function<ArchiveExtractFunction>(kArchiveExtractExport);
}

bool ArchiveLibrary::extract(ExtractParams& params) const {
    const int result = extractFunction()(&params);
    return (features_ & kArchiveExtractResult) == 0 || result != 0;
}

void ArchiveLibrary::cancel() const {
    if (const auto cancel = module_.function<ArchiveCancelFunction>(kArchiveCancelExport)) {
        cancel();
    }
}

}  // namespace logic
