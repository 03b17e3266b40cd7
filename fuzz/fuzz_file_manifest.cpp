// The file manifest as the server sends it (gzip of its text), through the reader the
// launcher checks repairs with. The first byte says where the rest is cut in two, so that
// lines and gzip blocks that span two pieces are read as a download hands them over.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "launcher/config/file_manifest.h"

namespace {

bool isLowerHex(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t rest = size - 1;
    const std::size_t split = rest * data[0] / 255;
    const std::uint8_t* bytes = data + 1;

    std::vector<config::manifest::Entry> entries;
    config::manifest::Reader reader([&](const config::manifest::Entry& entry) {
        // Whatever it hands over can stand in a line of its own, in byte order.
        FUZZ_CHECK(!entry.path.empty() && entry.path.size() <= config::manifest::kMaxPathSize);
        FUZZ_CHECK(entry.path.find_first_of(std::string("\n\r\0", 3)) == std::string::npos);
        FUZZ_CHECK(entry.mode <= 0777);
        FUZZ_CHECK(isLowerHex(entry.file.sha256));
        FUZZ_CHECK(entries.empty() || entries.back().path < entry.path);
        entries.push_back(entry);
    });
    const bool fed = reader.feed(bytes, split) && reader.feed(bytes + split, rest - split);
    const bool whole = reader.finish();
    FUZZ_CHECK(reader.files() == entries.size());
    FUZZ_CHECK(reader.packedSize() <= rest);
    if (!whole) {
        FUZZ_CHECK(!reader.problem().empty());
        return 0;
    }
    FUZZ_CHECK(fed);
    // A manifest read whole was every byte fed, and the digest the statement is compared
    // with is theirs.
    FUZZ_CHECK(reader.packedSize() == rest);
    FUZZ_CHECK(reader.packedSha256Hex() == config::release::sha256Hex(std::string_view(
                                               reinterpret_cast<const char*>(bytes), rest)));
    // Whatever the reader takes the publisher can write, and it reads back the same.
    const std::string text = config::manifest::renderText(reader.version(), entries);
    FUZZ_CHECK(!text.empty());
    std::vector<config::manifest::Entry> again;
    config::manifest::Reader second(
        [&](const config::manifest::Entry& entry) { again.push_back(entry); });
    const std::string packed = config::manifest::pack(text);
    FUZZ_CHECK(second.feed(packed.data(), packed.size()) && second.finish());
    FUZZ_CHECK(second.version() == reader.version() && again.size() == entries.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].path == entries[i].path && again[i].mode == entries[i].mode &&
                   again[i].file.size == entries[i].file.size &&
                   again[i].file.sha256 == entries[i].file.sha256);
    return 0;
}
