// Whole-file reading on top of ReadFile; the same for every target.
#include "platform/read_file.h"

#include <algorithm>

namespace platform {
namespace {

// Reads up to `count` bytes; `rejectLonger` makes a file with more than that a failure.
std::optional<std::string> readUpTo(ReadFile file, std::size_t count, bool rejectLonger) {
    if (!file.isOpen()) return std::nullopt;
    if (rejectLonger && file.size() > count) return std::nullopt;

    // The size is only a hint: the file may grow or shrink while we read it.
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), count)));
    char buffer[64 * 1024];
    while (rejectLonger || content.size() < count) {
        // One byte past `count` is enough to tell a file that is too long.
        const std::size_t left = count - content.size();
        const std::size_t room = left < sizeof buffer ? left + 1 : sizeof buffer;
        const std::int64_t got = file.read(buffer, room);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > count) {
            if (rejectLonger) return std::nullopt;
            content.resize(count);
        }
    }
    return content;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::wstring& path, std::size_t limit) {
    OpenOutcome outcome{};
    return readUpTo(ReadFile::open(path, outcome), limit, true);
}

std::optional<std::string> readOwnFile(const std::wstring& path, std::size_t limit,
                                       OpenOutcome& outcome) {
    return readUpTo(ReadFile::openWithoutLink(path, outcome), limit, true);
}

std::optional<std::string> readFileStart(const std::wstring& path, std::size_t count) {
    OpenOutcome outcome{};
    return readUpTo(ReadFile::open(path, outcome), count, false);
}

}  // namespace platform
