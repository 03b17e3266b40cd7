#include "launcher/transfer/file_examiner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "launcher/transfer/crc32.h"
#include "platform/read_file.h"

namespace {

// Pieces this size stay in the core's cache between the read and the CRC pass.
constexpr std::size_t kPiece = std::size_t{256} * 1024;

// More readers than this gain nothing on a page cache or a solid-state disk and only
// add seeking on a spinning one.
constexpr unsigned kMaxWorkers = 4;

// The hand-over from the workers to the reporting thread.
class Results {
public:
    explicit Results(unsigned workers) : active_(workers) {}

    void push(std::size_t item, Verdict verdict) {
        {
            std::lock_guard lock(mutex_);
            done_.emplace_back(item, verdict);
        }
        changed_.notify_one();
    }
    void workerEnded() {
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        changed_.notify_one();
    }
    // Waits for results; false once every worker has ended and all were taken.
    bool take(std::deque<std::pair<std::size_t, Verdict>>& out) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !done_.empty() || active_ == 0; });
        out.swap(done_);
        return !out.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, Verdict>> done_;
    unsigned active_;
};

}  // namespace

Verdict examineFile(const std::wstring& path, const FileInfoRecord& record,
                    std::vector<std::uint8_t>& buffer, const std::function<bool()>& running) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    if (outcome == platform::OpenOutcome::fileNotFound) return Verdict::notFound;
    if (!file.isOpen()) return Verdict::otherError;
    if (static_cast<std::uint32_t>(file.size()) != record.size) return Verdict::invalidSize;

    std::uint32_t reg = file_crc::kStart;
    for (;;) {
        const std::int64_t got = file.read(buffer.data(), buffer.size());
        if (got < 0) return Verdict::otherError;
        if (got == 0) break;
        reg = file_crc::update(reg, buffer.data(), static_cast<std::size_t>(got));
        if (!running()) return Verdict::abandoned;
    }
    return reg == record.crc ? Verdict::good : Verdict::crcError;
}

void examineAll(const std::vector<ExamineItem>& items, const std::wstring& directory,
                unsigned workers, const std::function<bool()>& running,
                const std::function<void(const std::wstring& relative, Verdict)>& report) {
    workers = std::clamp<unsigned>(workers, 1, std::max<std::size_t>(items.size(), 1));
    Results results(workers);
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            std::vector<std::uint8_t> buffer(kPiece);
            while (running()) {
                const std::size_t item = next.fetch_add(1);
                if (item >= items.size()) break;
                const Verdict verdict = examineFile(directory + L"/" + *items[item].relative,
                                                    items[item].record, buffer, running);
                if (verdict == Verdict::abandoned) break;
                results.push(item, verdict);
            }
            results.workerEnded();
        });
    }
    std::deque<std::pair<std::size_t, Verdict>> batch;
    while (results.take(batch)) {
        for (const auto& [item, verdict] : batch) report(*items[item].relative, verdict);
        batch.clear();
    }
}

unsigned defaultExamineWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}
