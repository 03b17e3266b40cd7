// Entry names of step archives: where they land, and the file mask they are matched
// against. The input is a name, then optionally a zero byte and a mask.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/entry_path.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view name = input.substr(0, split);
    const std::string_view mask = split == std::string_view::npos ? "*" : input.substr(split + 1);

    const auto inside = unpack::pathInsideDestination(name);
    if (inside) {
        // What comes back names a place below the destination, in '/' form only.
        FUZZ_CHECK(inside->empty() || inside->front() != '/');
        FUZZ_CHECK(inside->empty() || inside->back() != '/');
        FUZZ_CHECK(inside->find('\\') == std::string::npos);
        FUZZ_CHECK(inside->find("//") == std::string::npos);
        std::string_view rest = *inside;
        while (!rest.empty()) {
            const std::size_t end = rest.find('/');
            const std::string_view part = rest.substr(0, end);
            FUZZ_CHECK(part != ".." && part != "." && !part.empty());
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        // A place already inside stays the same place when judged again; only a first
        // component that reads as a drive once "./" is gone ("./C:x") is judged apart.
        const auto again = unpack::pathInsideDestination(*inside);
        const bool drive = inside->size() >= 2 && (*inside)[1] == ':';
        FUZZ_CHECK(again ? *again == *inside : drive);
    }
    // Archives made on Windows write '\\' where others write '/': the same place.
    std::string windows(name);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    FUZZ_CHECK(unpack::pathInsideDestination(windows) == inside);
    // A place Windows would write as named holds no drive, stream or dropped ending.
    if (inside && !inside->empty() && !unpack::windowsNameProblem(*inside)) {
        FUZZ_CHECK(inside->find(':') == std::string::npos);
        FUZZ_CHECK(inside->back() != '.' && inside->back() != ' ');
        FUZZ_CHECK(inside->find("./") == std::string::npos);
        FUZZ_CHECK(inside->find(" /") == std::string::npos);
    }

    const bool matched = unpack::matchesFileMask(name, mask);
    if (mask.empty() || mask == "*" || mask == "*.*") FUZZ_CHECK(matched);
    return 0;
}
