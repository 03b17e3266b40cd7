#include "ui/console/download_meter.h"

#include <algorithm>

namespace console_ui {
namespace {

double secondsOf(DownloadMeter::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

void DownloadMeter::start(Clock::time_point now) {
    *this = DownloadMeter();
    active_ = true;
    started_ = lastChange_ = now;
}

void DownloadMeter::sample(Clock::time_point now, std::int64_t done, std::int64_t total) {
    if (!active_ || total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    if (done > done_) lastChange_ = now;
    // Fewer bytes than before: the torrent started over (its data was checked again);
    // the old history says nothing about the new speed.
    if (!samples_.empty() && done < samples_.back().done) samples_.clear();
    if (samples_.empty() || done != samples_.back().done) {
        samples_.push_back({now, done});
    } else if (samples_.size() == 1) {
        // Nothing arrived yet: the speed counts from the last moment without data, not
        // from the time spent finding the server.
        samples_.front().at = now;
    }
    while (samples_.size() > 2 && samples_[1].at <= now - kWindow) samples_.pop_front();
    done_ = done;
    total_ = total;
}

void DownloadMeter::finish() {
    if (total_ > 0) done_ = total_;
    active_ = false;
}

std::int64_t DownloadMeter::bytesPerSecond(Clock::time_point now, std::int64_t reported) const {
    reported = std::max<std::int64_t>(reported, 0);
    if (samples_.empty()) return reported;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // While bytes keep coming the span ends at the newest count; once they stop, it
    // runs on to now, so the speed falls instead of freezing at its last value.
    const auto end = now - last.at > std::chrono::seconds(1) ? now : last.at;
    const auto span = end - first.at;
    if (span < kLeastHistory) return reported;
    return static_cast<std::int64_t>(static_cast<double>(last.done - first.done) / secondsOf(span));
}

std::optional<std::int64_t> DownloadMeter::secondsLeft(std::int64_t rate) const {
    if (rate <= 0 || total_ <= 0) return std::nullopt;
    const std::int64_t remaining = std::max<std::int64_t>(total_ - done_, 0);
    return remaining / rate + (remaining % rate != 0 ? 1 : 0);
}

std::optional<std::chrono::seconds> DownloadMeter::quietFor(Clock::time_point now) const {
    if (!active_) return std::nullopt;
    const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(now - lastChange_);
    if (quiet < kQuietAfter) return std::nullopt;
    return quiet;
}

}  // namespace console_ui
