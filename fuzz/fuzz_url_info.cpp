// urlinfo_new.ini, the update server's list of update steps: read from text and from
// a file, which must agree, since the launcher reads the file and tools the text.
#include <cstdint>
#include <string_view>
#include <tuple>

#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "launcher/config/url_info.h"

namespace {

auto fields(const config::UpdateEntry& entry) {
    return std::tie(entry.version, entry.torrenturl, entry.fileurl, entry.subfileurl,
                    entry.validation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto steps = config::readUrlInfoText(text, &problem);
    if (steps) {
        FUZZ_CHECK(steps->size() <= static_cast<std::size_t>(config::kMaxUpdateSteps));
        FUZZ_CHECK(problem.empty());
    } else {
        FUZZ_CHECK(!problem.empty());  // a refused list always says why
    }

    std::string fileProblem;
    const auto fromFile =
        config::readUrlInfo(fuzz::writeScratchFile("urlinfo_new.ini", data, size), &fileProblem);
    FUZZ_CHECK(fromFile.has_value() == steps.has_value());
    FUZZ_CHECK(fileProblem == problem);
    if (steps) {
        FUZZ_CHECK(fromFile->size() == steps->size());
        for (std::size_t i = 0; i < steps->size(); ++i)
            FUZZ_CHECK(fields((*fromFile)[i]) == fields((*steps)[i]));
    }
    return 0;
}
