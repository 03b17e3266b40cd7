// A report server's answer: the header block as it arrives (any bytes), decoded,
// judged by its status line and searched for the charset.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "launcher/diagnostics/win_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace diagnostics::http_rules;
    const std::wstring headers =
        DecodeLenient(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(headers.size() <= size);
    (void)StatusAccepted(headers);
    const std::wstring charset = CharsetOf(headers);
    FUZZ_CHECK(charset.size() <= headers.size());
    return 0;
}
