// Turns bytes handled into the 0..100000 progress value the host shows, never moving
// backwards and without flooding the host with calls for every small block.
#pragma once

#include <cstdint>
#include <functional>

namespace unpack {

class ProgressMeter {
public:
    static constexpr std::int64_t kScale = 100000;
    // Smallest rise reported between the first and the last value (0.1 %).
    static constexpr std::int64_t kStep = 100;

    using Report = std::function<void(std::int64_t)>;

    // Reports 0 at once.
    explicit ProgressMeter(Report report) : report_(std::move(report)) { report_(0); }

    // totalBytes is what the archive's entries declare; a hostile or damaged archive
    // may deliver more, which is held just below the full scale.
    void setTotal(std::int64_t totalBytes) { total_ = totalBytes; }

    void add(std::int64_t bytes) {
        done_ += bytes;
        if (total_ <= 0) {
            return;
        }
        const std::int64_t capped = done_ < total_ ? done_ : total_;
        // Full scale is kept for finish(), so the host sees 100000 only when it is done.
        std::int64_t value = static_cast<std::int64_t>(static_cast<double>(capped) /
                                                       static_cast<double>(total_) * kScale);
        if (value >= kScale) {
            value = kScale - 1;
        }
        if (value - reported_ >= kStep) {
            reported_ = value;
            report_(value);
        }
    }

    // Every entry has been handled (extracted, skipped by the mask or refused).
    void finish() {
        reported_ = kScale;
        report_(kScale);
    }

private:
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::int64_t reported_ = 0;
    Report report_;
};

}  // namespace unpack
