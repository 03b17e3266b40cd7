// The speed of one download as the player sees it, measured from the byte counts the
// launcher reports over wall time. The launcher's own rate lags behind the real one for
// seconds (a fifth of it at first), so it is never shown: until the meter has seen
// enough bytes of the current flow it has no figure at all.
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

    // How far back the speed looks: long enough to smooth the steps in which a torrent
    // reports its bytes, short enough to follow a change within seconds.
    static constexpr auto kWindow = std::chrono::seconds(3);
    // A flow of bytes this old gives a speed within a few per cent at the launcher's
    // reporting pace (a count every 100 ms or so); younger, there is none.
    static constexpr auto kLeastHistory = std::chrono::milliseconds(800);
    // No new byte for this long (or three times the flow's usual gap between counts, when
    // that is longer; kWindow after the flow's first count) is a stall: the speed counts the quiet
    // time, the time left is not told, and the bytes after it start a new flow.
    static constexpr auto kStallAfter = std::chrono::seconds(1);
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
    // Bytes a second over the last few seconds of the current flow; nothing while the
    // flow is younger than kLeastHistory. Falls as soon as the data stops coming.
    std::optional<std::int64_t> bytesPerSecond(Clock::time_point now) const;
    // No new byte came for a stall's length.
    bool stalled(Clock::time_point now) const;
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

    Clock::duration stallAfter() const;

    bool active_ = false;
    Clock::time_point lastChange_{};
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    // The counts of the current flow, each a change, oldest first: the first one is the
    // flow's first count, or the newest that is at least kWindow older than the last.
    // Empty until bytes flow, and again after the torrent started over.
    std::deque<Sample> flow_;
    std::int64_t lastDone_ = 0;  // the count before the flow, to tell a change
};

}  // namespace console_ui
