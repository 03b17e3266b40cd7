#include "launcher/transfer/file_examiner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "launcher/common/read_buffer.h"
#include "launcher/transfer/crc32.h"
#include "platform/read_file.h"

namespace transfer {

namespace {

// Pieces this size stay in the core's cache between the read and the CRC pass.
constexpr std::size_t kPiece = std::size_t{256} * 1024;

// More readers than this gain nothing on a page cache or a solid-state disk and only
// add seeking on a spinning one.
constexpr unsigned kMaxWorkers = 4;

// How often the reporting thread takes what the workers found. Waking it for each file
// would cost two system calls per file, more than opening and reading a small one; the
// UI sees no difference at this rate.
constexpr auto kReportInterval = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;
using Found = std::vector<std::pair<std::size_t, Verdict>>;

// A worker hands over what it found in batches of this many files (or what it found
// within a report interval): taking the shared lock for each small file cost the
// workers more than the reporting thread gains from seeing every file at once.
constexpr std::size_t kBatch = 64;

// The hand-over from the workers to the reporting thread.
class Results {
public:
    explicit Results(unsigned workers) : active_(workers) {}

    void push(const Found& found) {
        std::lock_guard lock(mutex_);
        done_.insert(done_.end(), found.begin(), found.end());
    }
    void workerEnded() {
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        changed_.notify_one();
    }
    // Takes what was found since the last call, waiting at most one report interval
    // (less when the last worker ends); false once every worker has ended and all was taken.
    bool take(Found& out) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kReportInterval, [this] { return active_ == 0; });
        out.swap(done_);
        return active_ != 0 || !out.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Found done_;
    unsigned active_;
};

// What one worker found and has not handed over yet.
class WorkerFound {
public:
    explicit WorkerFound(Results& results) : results_(results) { found_.reserve(kBatch); }
    ~WorkerFound() {
        handOver();
        results_.workerEnded();
    }
    WorkerFound(const WorkerFound&) = delete;
    WorkerFound& operator=(const WorkerFound&) = delete;

    void add(std::size_t item, Verdict verdict) {
        found_.emplace_back(item, verdict);
        // A large file takes longer than the interval: its result goes out at once.
        if (found_.size() >= kBatch || Clock::now() - since_ >= kReportInterval) handOver();
    }

private:
    void handOver() {
        if (!found_.empty()) results_.push(found_);
        found_.clear();
        since_ = Clock::now();
    }

    Results& results_;
    Found found_;
    Clock::time_point since_ = Clock::now();
};

Verdict examineOpened(platform::ReadFile& file, platform::OpenOutcome outcome,
                      const FileInfoRecord& record, std::span<std::uint8_t> buffer,
                      const std::function<bool()>& running) {
    if (outcome == platform::OpenOutcome::fileNotFound) return Verdict::notFound;
    if (!file.isOpen()) return Verdict::otherError;
    if (static_cast<std::uint32_t>(file.size()) != record.size) return Verdict::invalidSize;

    // The file is checked as it was when opened, as a mapping of it would be: reads stop
    // at that size, so a small file costs one read and no second one to find its end.
    std::uint32_t reg = file_crc::kStart;
    for (std::uint64_t left = file.size(); left != 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const std::int64_t got = file.read(buffer.data(), want);
        if (got < 0) return Verdict::otherError;
        if (got == 0) break;  // shortened meanwhile: the register tells
        reg = file_crc::update(reg, buffer.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
        if (left != 0 && !running()) return Verdict::abandoned;
    }
    return reg == record.crc ? Verdict::good : Verdict::crcError;
}

}  // namespace

Verdict examineFile(const std::wstring& path, const FileInfoRecord& record,
                    std::span<std::uint8_t> buffer, const std::function<bool()>& running) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    return examineOpened(file, outcome, record, buffer, running);
}

void examineAll(std::span<const FileList::value_type> items, const std::wstring& directory,
                unsigned workers, const std::function<bool()>& running,
                const std::function<void(std::wstring_view relative, Verdict)>& report) {
    workers = std::clamp<unsigned>(workers, 1, std::max<std::size_t>(items.size(), 1));
    Results results(workers);
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Everything a file needs is set up once per worker.
            const common::ReadBuffer buffer(kPiece);
            platform::DirectoryFiles below(directory);
            WorkerFound found(results);
            while (running()) {
                const std::size_t item = next.fetch_add(1);
                if (item >= items.size()) break;
                platform::OpenOutcome outcome{};
                platform::ReadFile file = below.open(items[item].first, outcome);
                const Verdict verdict =
                    examineOpened(file, outcome, items[item].second, buffer.span(), running);
                if (verdict == Verdict::abandoned) break;
                found.add(item, verdict);
            }
        });
    }
    Found batch;
    while (results.take(batch)) {
        for (const auto& [item, verdict] : batch) report(items[item].first, verdict);
        batch.clear();
    }
}

unsigned defaultExamineWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}

}  // namespace transfer
