#include "launcher/logic/launcher_logic_thread.h"

#include <chrono>
#include <exception>

#include "launcher/logic/check_value.h"
#include "launcher/transfer/http_download.h"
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
    : engine_(engine), ui_(ui), archive_(archiveModule) {
    // A key that does not load leaves every check value failing, which is safe: nothing
    // unverified is installed.
    (void)loadCheckKey(settings::kCheckKeyHex);
    // The tasks are queued before the thread exists, so it never sees a partial list.
    tasks_ = source(*this);
    thread_ = std::thread([this] {
        const platform::ThreadCrashStack crashStack;
        runTasks();
        finished_ = true;
    });
}

launcherLogicThread::~launcherLogicThread() {
    requestStop();
    if (thread_.joinable()) thread_.join();
    fileChecks_.joinAll();
}

void launcherLogicThread::requestStop() {
    running_ = 0;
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

void launcherLogicThread::runTasks() {
    while (!ui_->isReady()) {
        if (!running()) return;
        std::this_thread::sleep_for(kReadinessPoll);
    }
    while (running() && !tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        if (!runGuarded(task)) {
            tasks_.clear();  // a failed task drops every task behind it
            return;
        }
    }
}

}  // namespace logic
