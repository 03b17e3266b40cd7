// Progress of long work (hashing, packing) on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace publisher {

// Reports "label: done / total" as work advances: rewritten in place on a terminal,
// otherwise a line at every tenth. Quiet when disabled process-wide (--quiet).
class Progress {
public:
    Progress(std::string label, std::uint64_t total);
    ~Progress();  // finishes the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void advance(std::uint64_t amount);
    void set(std::uint64_t done);

    static void setEnabled(bool enabled);

private:
    void report(bool last);

    std::string label_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int lastTenth_ = -1;
    std::chrono::steady_clock::time_point lastReport_{};
};

// A size as people read it: "12.3 MiB" from 1 MiB up, else the count of bytes with
// `smallUnit` ("B" in progress lines, "bytes" in a plan).
std::string amount(std::uint64_t bytes, const char* smallUnit = "B");

// A line of information on standard error, unless quiet.
void note(const std::string& line);
// A warning on standard error, always shown.
void warn(const std::string& line);

}  // namespace publisher
