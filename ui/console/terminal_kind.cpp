#include "ui/console/terminal_kind.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace console_ui {
namespace {

constexpr int kLegacyMagic = 0432;     // numbers of 16 bits
constexpr int kExtendedMagic = 01036;  // numbers of 32 bits
constexpr std::size_t kColorsNumber = 13;
constexpr std::size_t kCursorAddressString = 10;

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(65536);  // terminfo entries are a few KiB; more is not one
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<TerminfoEntry> parseTerminfo(const std::string& bytes) {
    const auto number = [&](std::size_t at, std::size_t width) -> std::optional<std::int64_t> {
        if (at + width > bytes.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]))
                     << (8 * i);
        if (width == 2) return static_cast<std::int16_t>(value);
        return static_cast<std::int32_t>(value);
    };
    std::int64_t header[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const auto value = number(2 * i, 2);
        if (!value || (i > 0 && *value < 0)) return std::nullopt;
        header[i] = *value;
    }
    if (header[0] != kLegacyMagic && header[0] != kExtendedMagic) return std::nullopt;
    const std::size_t numberWidth = header[0] == kExtendedMagic ? 4 : 2;
    std::size_t at = 12 + static_cast<std::size_t>(header[1] + header[2]);
    at += at % 2;  // numbers start on an even byte
    const std::size_t numbers = at;
    const std::size_t strings = numbers + static_cast<std::size_t>(header[3]) * numberWidth;
    if (strings + static_cast<std::size_t>(header[4]) * 2 > bytes.size()) return std::nullopt;

    TerminfoEntry entry;
    if (static_cast<std::size_t>(header[3]) > kColorsNumber)
        entry.colors =
            static_cast<int>(*number(numbers + kColorsNumber * numberWidth, numberWidth));
    if (static_cast<std::size_t>(header[4]) > kCursorAddressString)
        entry.cursorAddress = *number(strings + kCursorAddressString * 2, 2) >= 0;
    return entry;
}

}  // namespace

std::optional<TerminfoEntry> readTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories) {
    // A name is a file name, never a path: "../x" or "a/b" would read another file.
    if (term.empty() || term.find('/') != std::string_view::npos || term[0] == '.')
        return std::nullopt;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& directory : directories) {
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            const auto bytes = readSmallFile(directory + "/" + sub + "/" + std::string(term));
            if (!bytes) continue;
            if (auto entry = parseTerminfo(*bytes)) return entry;
        }
    }
    return std::nullopt;
}

std::vector<std::string> terminfoDirectories(const EnvironmentLookup& lookup) {
    std::vector<std::string> directories;
    const auto add = [&](const char* value) {
        if (value && *value) directories.emplace_back(value);
    };
    add(lookup("TERMINFO"));
    if (const char* home = lookup("HOME"); home && *home)
        directories.push_back(std::string(home) + "/.terminfo");
    if (const char* list = lookup("TERMINFO_DIRS")) {
        std::string rest = list;
        for (std::size_t colon; (colon = rest.find(':')) != std::string::npos;) {
            if (colon > 0) directories.push_back(rest.substr(0, colon));
            rest.erase(0, colon + 1);
        }
        if (!rest.empty()) directories.push_back(rest);
    }
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        directories.emplace_back(system);
    return directories;
}

std::string plainLinesReason(const UiSettings& settings,
                             const std::vector<std::string>& directories, bool termNamesTerminal) {
    if (!termNamesTerminal) return {};
    if (settings.term.empty()) return "TERM is not set";
    if (settings.term == "dumb") return "TERM=dumb";
    const auto entry = readTerminfo(settings.term, directories);
    if (!entry) return {};
    if (!entry->cursorAddress) return "TERM=" + settings.term + " cannot move the cursor";
    if (entry->colors < 8) return "TERM=" + settings.term + " shows no colours";
    return {};
}

}  // namespace console_ui
