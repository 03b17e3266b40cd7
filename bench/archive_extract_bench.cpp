// Extracts one archive through the archive library, as the launcher's update step
// does: archive_extract_bench ARCHIVE DESTINATION. Exits 0 when every entry was
// extracted. archive_extract_bench.sh times it against bsdtar.
#include <cstdio>

#include "contracts/archive_contract.h"
#include "platform/module.h"

namespace {

long progressCalls = 0;
ArchiveArg lastProgress = -1;

void countProgress(ArchiveArg, ArchiveArg, ArchiveArg progress) {
    ++progressCalls;
    lastProgress = progress;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION\n", argv[0]);
        return 2;
    }
    const auto library = platform::Module::load(L"AZMain.dll");
    const auto init = library.function<ArchiveInitFunction>(kArchiveInitExport);
    const auto extract = library.function<ArchiveExtractFunction>(kArchiveExtractExport);
    if (!init || !extract) {
        std::fprintf(stderr, "libAZMain.so not found beside %s\n", argv[0]);
        return 2;
    }
    static ArchiveCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.onExtractProgress = countProgress;
    init(&callbacks);

    ExtractParams params{sizeof params, nullptr, argv[1], argv[2], "*.*", 0, 0};
    const int extracted = extract(&params);
    std::fprintf(stderr, "extracted=%d progress calls=%ld last=%ld\n", extracted, progressCalls,
                 static_cast<long>(lastProgress));
    return extracted ? 0 : 1;
}
