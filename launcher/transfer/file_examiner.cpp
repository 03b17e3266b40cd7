#include "launcher/transfer/file_examiner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "launcher/transfer/crc32.h"
#include "platform/read_file.h"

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

// Entries the reading thread hands over at once, and files a worker takes at once.
constexpr std::size_t kHandOver = 256;
constexpr std::size_t kTakeAtOnce = 32;

// The hand-over from the workers to the reporting thread.
class Results {
public:
    explicit Results(unsigned workers) : active_(workers) {}

    void push(const std::wstring* item, Verdict verdict) {
        std::lock_guard lock(mutex_);
        done_.emplace_back(item, verdict);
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
    bool take(std::vector<std::pair<const std::wstring*, Verdict>>& out) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kReportInterval, [this] { return active_ == 0; });
        out.swap(done_);
        return active_ != 0 || !out.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<const std::wstring*, Verdict>> done_;
    unsigned active_;
};

Verdict examineOpened(platform::ReadFile& file, platform::OpenOutcome outcome,
                      const FileInfoRecord& record, std::vector<std::uint8_t>& buffer,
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
                    std::vector<std::uint8_t>& buffer, const std::function<bool()>& running) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    return examineOpened(file, outcome, record, buffer, running);
}

struct ExaminePipeline::Shared {
    Shared(const std::wstring& dir, unsigned workers, const std::function<bool()>& run)
        : directory(dir), running(run), results(workers) {}

    struct Item {
        const std::wstring* relative;
        FileInfoRecord record;
    };

    const std::wstring directory;
    const std::function<bool()>& running;
    Results results;

    std::mutex mutex;  // guards queue and closed
    std::condition_variable more;
    std::deque<Item> queue;
    bool closed = false;

    // The reading thread's own: items not yet handed over, paths listed again.
    std::vector<Item> batch;
    std::vector<const std::wstring*> again;
    std::unordered_set<const std::wstring*> againSet;

    void handOver() {
        if (batch.empty()) return;
        {
            std::lock_guard lock(mutex);
            queue.insert(queue.end(), batch.begin(), batch.end());
        }
        batch.clear();
        more.notify_all();
    }
};

ExaminePipeline::ExaminePipeline(const std::wstring& directory, unsigned workers,
                                 const std::function<bool()>& running) {
    workers = std::max(workers, 1u);
    shared_ = std::make_unique<Shared>(directory, workers, running);
    threads_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
}

ExaminePipeline::~ExaminePipeline() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->queue.clear();
    }
    shared_->more.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void ExaminePipeline::listed(const std::wstring& relative, const FileInfoRecord& record,
                             bool again) {
    Shared& s = *shared_;
    if (again) {
        if (s.againSet.insert(&relative).second) s.again.push_back(&relative);
        return;
    }
    s.batch.push_back({&relative, record});
    // Handed over in batches: a lock and a wake-up per entry would cost more than
    // reading the entry.
    if (s.batch.size() >= kHandOver) s.handOver();
}

void ExaminePipeline::work() {
    Shared& s = *shared_;
    std::vector<std::uint8_t> buffer(kPiece);
    platform::DirectoryFiles below(s.directory);
    std::vector<Shared::Item> mine;
    for (bool going = true; going;) {
        {
            std::unique_lock lock(s.mutex);
            s.more.wait(lock, [&] { return s.closed || !s.queue.empty(); });
            if (s.queue.empty()) break;
            const std::size_t count = std::min(s.queue.size(), kTakeAtOnce);
            mine.assign(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(count));
            s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(count));
        }
        for (const Shared::Item& item : mine) {
            if (!(going = s.running())) break;
            platform::OpenOutcome outcome{};
            platform::ReadFile file = below.open(*item.relative, outcome);
            const Verdict verdict = examineOpened(file, outcome, item.record, buffer, s.running);
            if (!(going = verdict != Verdict::abandoned)) break;
            s.results.push(item.relative, verdict);
        }
    }
    s.results.workerEnded();
}

void ExaminePipeline::finish(
    const std::function<FileInfoRecord(const std::wstring&)>& finalRecord,
    const std::function<void(const std::wstring& relative, Verdict)>& report) {
    Shared& s = *shared_;
    s.handOver();
    {
        std::lock_guard lock(s.mutex);
        s.closed = true;
    }
    s.more.notify_all();
    std::vector<std::pair<const std::wstring*, Verdict>> batch;
    while (s.results.take(batch)) {
        for (const auto& [relative, verdict] : batch) {
            // Examined against a record that the list later replaced.
            if (!s.againSet.contains(relative)) report(*relative, verdict);
        }
        batch.clear();
    }
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    std::vector<std::uint8_t> buffer(kPiece);
    platform::DirectoryFiles below(s.directory);
    for (const std::wstring* relative : s.again) {
        if (!s.running()) break;
        platform::OpenOutcome outcome{};
        platform::ReadFile file = below.open(*relative, outcome);
        const Verdict verdict =
            examineOpened(file, outcome, finalRecord(*relative), buffer, s.running);
        if (verdict == Verdict::abandoned) break;
        report(*relative, verdict);
    }
}

unsigned defaultExamineWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}
