// The bytes a terminal sends to the console UI. The first byte chooses how the rest is
// cut into reads, since a sequence may arrive split over several.
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "ui/console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 8 + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    console_ui::KeyDecoder decoder;
    std::size_t keys = 0;
    while (!rest.empty()) {
        const std::string_view read = rest.substr(0, piece);
        keys += decoder.feed(read).size();
        rest.remove_prefix(read.size());
    }
    FUZZ_CHECK(keys <= size - 1);  // no byte yields more than one key
    return 0;
}
