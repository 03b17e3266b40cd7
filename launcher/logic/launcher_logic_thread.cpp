#include "launcher/logic/launcher_logic_thread.h"

#include <chrono>
#include <exception>

#include "launcher/logic/check_value.h"
#include "launcher/transfer/http_download.h"
#include "launcher/transfer/torrent_thread.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/crash_signals.h"
#include "settings/build_settings.h"

namespace logic {

namespace {
constexpr auto kReadinessPoll = std::chrono::milliseconds(100);
}

launcherLogicThread::launcherLogicThread(transfer::torrentThread* engine,
                                         ui_bridge::InterfaceHandler* ui)
    : launcherLogicThread(engine, ui, updateTasks) {}

launcherLogicThread::launcherLogicThread(transfer::torrentThread* engine,
                                         ui_bridge::InterfaceHandler* ui, const TaskSource& source,
                                         const wchar_t* archiveModule)
    : source_(source), engine_(engine), ui_(ui), archive_(archiveModule) {
    // A key that does not load leaves every check value failing, which is safe: nothing
    // unverified is installed.
    (void)loadCheckKey(settings::kCheckKeyHex);
    // The tasks are queued before the thread exists, so it never sees a partial list.
    tasks_ = source_(*this);
    thread_ = std::thread([this] { threadProc(); });
}

void launcherLogicThread::threadProc() {
    const platform::ThreadCrashStack crashStack;
    if (!waitUntilReady()) {
        finished_ = true;
        return;
    }
    for (;;) {
        const bool succeeded = runTasks();
        {
            const std::lock_guard lock(retryMutex_);
            lastRunFailed_ = !succeeded && running();
            finished_ = true;
        }
        tellListener();
        if (!waitForRetry()) return;
        forgetRun();
        tellListener();
    }
}

bool launcherLogicThread::waitUntilReady() {
    while (!ui_->isReady()) {
        if (!running()) return false;
        std::this_thread::sleep_for(kReadinessPoll);
    }
    return true;
}

bool launcherLogicThread::waitForRetry() {
    std::unique_lock lock(retryMutex_);
    retryWake_.wait(lock, [this] { return retryRequested_ || !running(); });
    if (!running()) return false;
    retryRequested_ = false;
    lastRunFailed_ = false;
    finished_ = false;
    return true;
}

bool launcherLogicThread::retry() {
    {
        const std::lock_guard lock(retryMutex_);
        if (!running() || !finished_.load() || !lastRunFailed_ || retryRequested_) return false;
        retryRequested_ = true;
    }
    retryWake_.notify_all();
    return true;
}

bool launcherLogicThread::canRetry() const {
    const std::lock_guard lock(retryMutex_);
    return running() && finished_.load() && lastRunFailed_ && !retryRequested_;
}

// What one run learned is not the next run's: it reads the list, the statement and the
// steps anew, and the engine holds no torrent of the run before (a step's torrent left
// halted there would refuse being added again, and its sources' record would count on).
void launcherLogicThread::forgetRun() {
    updateEntries_.clear();
    latestVersion_ = 0;
    releaseStatement_.reset();
    if (engine_) engine_->resetForNewRun();
    tasks_ = source_(*this);
}

void launcherLogicThread::tellListener() {
    if (RunListener* listener = listener_.load()) listener->runChanged();
}

launcherLogicThread::~launcherLogicThread() {
    requestStop();
    if (thread_.joinable()) thread_.join();
    fileChecks_.joinAll();
}

void launcherLogicThread::requestStop() {
    {
        const std::lock_guard lock(retryMutex_);  // a waiting thread cannot miss it
        running_ = 0;
    }
    retryWake_.notify_all();
    archive_.cancel();
}

void launcherLogicThread::onFileCheck() {
    if (!running()) return;
    fileChecks_.start([this] {
        // A request that waited for the check before it may find the launcher closing.
        if (running()) fileCheckRunner_(*this);
    });
}

bool launcherLogicThread::downloadFile(const std::wstring& url, const std::wstring& localPath,
                                       transfer::SizeLimit limit,
                                       const transfer::DownloadProgress& progress,
                                       const transfer::BeforePlacing& beforePlacing) {
    return transfer::downloadFile(url, localPath, *ui_, running_, limit, progress, beforePlacing);
}

bool launcherLogicThread::downloadFromPair(const transfer::UrlPair& urls,
                                           const std::wstring& localPath, transfer::SizeLimit limit,
                                           const transfer::DownloadProgress& progress,
                                           transfer::Revalidation* revalidation) {
    return transfer::downloadFromPair(urls, localPath, *ui_, running_, limit, progress,
                                      revalidation);
}

bool launcherLogicThread::downloadFromPairUnreported(const transfer::UrlPair& urls,
                                                     const std::wstring& localPath,
                                                     transfer::SizeLimit limit,
                                                     const transfer::DownloadProgress& progress,
                                                     transfer::Revalidation* revalidation) {
    ui_bridge::InterfaceHandler nobody;  // refers to no UI object: forwards nothing
    return transfer::downloadFromPair(urls, localPath, nobody, running_, limit, progress,
                                      revalidation);
}

// A task that meets an exception (a library's, or one of ours that slipped through)
// fails like any other: the reason goes to the log and the UI learns that the update
// ended, rather than the process going down with it.
bool launcherLogicThread::runGuarded(const Task& task) {
    try {
        return task();
    } catch (const std::exception& error) {
        ui_->writeLog(std::string(kTaskFailedLog) + error.what());
    } catch (...) {
        ui_->writeLog(std::string(kTaskFailedLog) + "unknown exception");
    }
    ui_->setStatus(ui_contract::kUpdateError);
    return false;
}

bool launcherLogicThread::runTasks() {
    while (running() && !tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        if (!runGuarded(task)) {
            tasks_.clear();  // a failed task drops every task behind it
            return false;
        }
    }
    return running();
}

}  // namespace logic
