// Log lines of one cause beyond the first hundred are counted instead of written: a
// list of a million missing files must not put a million lines into the UI's log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace transfer {

// A kind of line: its prefix, and how the summary names the lines left out
// ("files not found" gives "... and 12 more files not found").
struct LogCause {
    std::wstring_view prefix;
    std::wstring_view more;
};

// Used by one thread at a time; the handler must outlive it.
class CappedLog {
public:
    static constexpr std::uint64_t kLinesPerCause = 100;

    explicit CappedLog(ui_bridge::InterfaceHandler& ui) : ui_(ui) {}

    // Writes the cause's prefix followed by `text`, or counts the line once
    // kLinesPerCause lines of that cause were written.
    void write(const LogCause& cause, const std::wstring& text);
    // Counts `count` lines of the cause that were never formed.
    void leaveOut(const LogCause& cause, std::uint64_t count);
    // Writes one summary line per cause with lines left out, in the order the causes
    // first came, and starts the counts afresh.
    void summarise();

private:
    struct Count {
        const LogCause* cause;
        std::uint64_t written;
        std::uint64_t leftOut;
    };
    Count& countFor(const LogCause& cause);

    ui_bridge::InterfaceHandler& ui_;
    std::vector<Count> counts_;
};

// `value` in decimal with a comma between groups of three digits: "999,900".
std::wstring groupedDigits(std::uint64_t value);

}  // namespace transfer
