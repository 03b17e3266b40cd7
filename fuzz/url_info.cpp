// urlinfo_new.ini, the update server's list of update steps.
#include "launcher/config/url_info.h"

#include <cstdint>
#include <string_view>

#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto steps = readUrlInfoText(text, &problem);
    if (steps) {
        FUZZ_CHECK(steps->size() <= static_cast<std::size_t>(kMaxUpdateSteps));
        FUZZ_CHECK(problem.empty());
    } else {
        FUZZ_CHECK(!problem.empty());  // a refused list always says why
    }
    return 0;
}
