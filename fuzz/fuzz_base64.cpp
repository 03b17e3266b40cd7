// Check values as the step list and the clone list carry them: Base64 text.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "launcher/logic/check_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (logic::decodeBase64(text, bytes)) FUZZ_CHECK(bytes.size() <= text.size() / 4 * 3 + 3);
    // Without a key nothing decrypts, whatever the bytes.
    std::string plain;
    FUZZ_CHECK(!logic::decryptCheckValue(bytes, plain));
    return 0;
}
