#include "launcher/transfer/file_examiner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// The hand-over from the workers to the reporting thread.
class Results {
public:
    explicit Results(unsigned workers) : active_(workers) {}

    void push(std::size_t item, Verdict verdict) {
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
    bool take(std::vector<std::pair<std::size_t, Verdict>>& out) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kReportInterval, [this] { return active_ == 0; });
        out.swap(done_);
        return active_ != 0 || !out.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::size_t, Verdict>> done_;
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
            // Everything a file needs is set up once per worker.
            std::vector<std::uint8_t> buffer(kPiece);
            platform::DirectoryFiles below(directory);
            while (running()) {
                const std::size_t item = next.fetch_add(1);
                if (item >= items.size()) break;
                platform::OpenOutcome outcome{};
                platform::ReadFile file = below.open(*items[item].relative, outcome);
                const Verdict verdict =
                    examineOpened(file, outcome, items[item].record, buffer, running);
                if (verdict == Verdict::abandoned) break;
                results.push(item, verdict);
            }
            results.workerEnded();
        });
    }
    std::vector<std::pair<std::size_t, Verdict>> batch;
    while (results.take(batch)) {
        for (const auto& [item, verdict] : batch) report(*items[item].relative, verdict);
        batch.clear();
    }
}

unsigned defaultExamineWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}

}  // namespace transfer
