// The speed of one download as the player sees it, measured from the byte counts the
// launcher reports over wall time. The rate the launcher hands over lags behind the
// real one for seconds, so it is only a stand-in until the meter has seen enough.
// Plain data: the owner passes the time and serialises access.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace console_ui {

class DownloadMeter {
public:
    using Clock = std::chrono::steady_clock;

    // How far back the speed looks: long enough to smooth the piece-by-piece steps in
    // which a torrent reports its bytes, short enough to follow a change within seconds.
    static constexpr auto kWindow = std::chrono::seconds(3);
    // Less than this much history and the launcher's own rate is shown instead.
    static constexpr auto kLeastHistory = std::chrono::seconds(1);
    // A download that received nothing for this long says so.
    static constexpr auto kQuietAfter = std::chrono::seconds(10);

    // A download begins now: forget the last one.
    void start(Clock::time_point now);
    bool active() const { return active_; }
    // The byte counts of the download (done, wanted).
    void sample(Clock::time_point now, std::int64_t done, std::int64_t total);
    // The download is complete: everything wanted is there.
    void finish();

    std::int64_t done() const { return done_; }
    std::int64_t total() const { return total_; }
    // Bytes a second over the last few seconds; `reported` (the launcher's figure) while
    // the meter has too little history. Falls as soon as the data stops coming.
    std::int64_t bytesPerSecond(Clock::time_point now, std::int64_t reported) const;
    // Whole seconds still needed at `rate`, nothing when that cannot be told.
    std::optional<std::int64_t> secondsLeft(std::int64_t rate) const;
    // How long no new byte arrived (counted from the start before the first one), when
    // that is at least kQuietAfter.
    std::optional<std::chrono::seconds> quietFor(Clock::time_point now) const;

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t done;
    };

    bool active_ = false;
    Clock::time_point started_{};
    Clock::time_point lastChange_{};
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    std::deque<Sample> samples_;  // oldest first; the first one at most kWindow old, or older
};

}  // namespace console_ui
