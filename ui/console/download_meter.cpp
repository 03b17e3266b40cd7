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
    lastChange_ = now;
}

void DownloadMeter::sample(Clock::time_point now, std::int64_t done, std::int64_t total) {
    if (!active_ || total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    total_ = total;
    const std::int64_t before = flow_.empty() ? lastDone_ : flow_.back().done;
    if (done == before) return;
    lastDone_ = done_ = done;
    if (done < before) {
        // Fewer bytes than before: the torrent started over (its data was checked
        // again); the old history says nothing about the new speed.
        flow_.clear();
        return;
    }
    // The first bytes, or the first after a stall: the counts so far hold the time spent
    // finding the server or waiting for it, which would drag the speed down for seconds.
    // The flow counts from this count on; the bytes in it arrived before it.
    const bool resumed = !flow_.empty() && now - flow_.back().at >= stallAfter();
    if (flow_.empty() || resumed) {
        flow_.assign(1, {now, done});
    } else {
        flow_.push_back({now, done});
        while (flow_.size() > 2 && flow_[1].at <= now - kWindow) flow_.pop_front();
    }
    lastChange_ = now;
}

void DownloadMeter::finish() {
    if (total_ > 0) done_ = total_;
    active_ = false;
}

DownloadMeter::Clock::duration DownloadMeter::stallAfter() const {
    // One count tells nothing of the flow's pace: only a gap longer than the whole window
    // is sure to be a stall.
    if (flow_.size() < 2) return kWindow;
    const auto usualGap = (flow_.back().at - flow_.front().at) / (flow_.size() - 1);
    return std::max<Clock::duration>(kStallAfter, 3 * usualGap);
}

bool DownloadMeter::stalled(Clock::time_point now) const {
    return active_ && now - lastChange_ >= stallAfter();
}

std::optional<std::int64_t> DownloadMeter::bytesPerSecond(Clock::time_point now) const {
    if (flow_.size() < 2) return std::nullopt;
    const Sample& first = flow_.front();
    const Sample& last = flow_.back();
    if (last.at - first.at < kLeastHistory) return std::nullopt;
    // While bytes keep coming the span ends at the newest count; once they stop, it runs
    // on to now, so the speed falls instead of freezing at its last value.
    const auto end = stalled(now) ? now : last.at;
    return static_cast<std::int64_t>(static_cast<double>(last.done - first.done) /
                                     secondsOf(end - first.at));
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
