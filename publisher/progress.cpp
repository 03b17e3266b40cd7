/*
 * Prints progress, notes and warnings to standard error, so that standard output stays free for
 * results. Each change of the count goes through report(), which decides whether a line is due;
 * the constructor shows the start and the destructor the final state. One process-wide switch
 * silences all but warnings.
 */
#include "publisher/progress.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace publisher {

namespace {

std::atomic<bool> enabled{true};

bool onTerminal() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

}  // namespace

std::string amount(std::uint64_t bytes, const char* smallUnit) {
    char text[32];
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes),
                      smallUnit);
    return text;
}

Progress::Progress(std::string label, std::uint64_t total)
    : label_(std::move(label)), total_(total) {
    report(false);
}

Progress::~Progress() {
    report(true);
}

void Progress::advance(std::uint64_t amountDone) {
    set(done_ + amountDone);
}

void Progress::set(std::uint64_t done) {
    done_ = done;
    report(false);
}

void Progress::setEnabled(bool on) {
    enabled = on;
}

void Progress::report(bool last) {
    if (!enabled) return;
    // Whole tenths, rounded down: 37 of 100 gives 3 and prints as 30%. A total of 0 counts as
    // complete, which also avoids a division by zero.
    const int tenth = total_ == 0 ? 10 : static_cast<int>(done_ * 10 / total_);
    const auto now = std::chrono::steady_clock::now();
    if (onTerminal()) {
        // At most ten updates a second; the last one is exempt, because it carries the newline
        // that ends the rewritten line.
        if (!last && now - lastReport_ < std::chrono::milliseconds(100)) return;
        lastReport_ = now;
        std::fprintf(stderr, "\r%s: %s / %s%s", label_.c_str(), amount(done_).c_str(),
                     amount(total_).c_str(), last ? "\n" : "");
    } else {
        if (tenth == lastTenth_ && !last) return;
        if (last && tenth == lastTenth_) return;
        lastTenth_ = tenth;
        std::fprintf(stderr, "%s: %s / %s (%d%%)\n", label_.c_str(), amount(done_).c_str(),
                     amount(total_).c_str(), tenth * 10);
    }
}

void note(const std::string& line) {
    if (enabled) std::fprintf(stderr, "%s\n", line.c_str());
}

void warn(const std::string& line) {
    std::fprintf(stderr, "warning: %s\n", line.c_str());
}

}  // namespace publisher
