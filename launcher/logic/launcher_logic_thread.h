// The logic object: the update tasks and the thread that runs them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "launcher/config/release_statement.h"
#include "launcher/config/update_entry.h"
#include "launcher/logic/archive_library.h"
#include "launcher/logic/file_check_task.h"
#include "launcher/logic/file_check_threads.h"
#include "launcher/transfer/http_download.h"
#include "launcher/transfer/url_pair.h"

namespace transfer {
class torrentThread;
}  // namespace transfer

namespace ui_bridge {
class InterfaceHandler;
struct Plan;
struct Activity;
}  // namespace ui_bridge

namespace logic {

// Hears of the update runs, for the player's controls: when one starts or ends, and the
// plan of its steps. Called on the logic thread; must not block.
class RunListener {
public:
    virtual ~RunListener() = default;
    virtual void runChanged() = 0;
    virtual void planned(const ui_bridge::Plan& plan) = 0;
    // From the thread doing the work (the update, a file check).
    virtual void activity(const ui_bridge::Activity& /*activity*/) {}
};

// Built once by the process entry after the torrent engine; destroyed before it.
// Its thread waits until the UI reports ready, then runs the queued tasks in order;
// a task that fails drops every task behind it. The engine and the UI handler are
// not owned and must outlive this object.
class launcherLogicThread {
public:
    // A task reports success; false ends the run.
    using Task = std::function<bool()>;
    using TaskList = std::list<Task>;
    // Makes the tasks to queue for a logic object.
    using TaskSource = std::function<TaskList(launcherLogicThread&)>;

    // Queues the update tasks of the launcher.
    launcherLogicThread(transfer::torrentThread* engine, ui_bridge::InterfaceHandler* ui);
    // Queues the tasks `source` makes instead (tests, tools).
    launcherLogicThread(transfer::torrentThread* engine, ui_bridge::InterfaceHandler* ui,
                        const TaskSource& source, const wchar_t* archiveModule = kArchiveModule);
    // Stops: clears the running flag, cancels an extraction, joins the thread, then
    // waits for the file checks, which stop examining once the flag is clear.
    ~launcherLogicThread();
    launcherLogicThread(const launcherLogicThread&) = delete;
    launcherLogicThread& operator=(const launcherLogicThread&) = delete;

    // Asks the tasks and file checks to stop where they safely can: clears the running
    // flag and cancels an extraction. Any thread; finished() tells when the tasks ended.
    void requestStop();

    // After a run that failed, runs the tasks again as a new start would: the update
    // list, the release statement and the torrent engine's torrents of the run before
    // are forgotten first. Any thread; false (nothing done) while a run is under way,
    // after one that did not fail, or once stopping.
    bool retry();
    // Whether a run is under way, and whether the last one failed (retry() would start
    // one). Any thread.
    bool updating() const { return !finished_.load(); }
    bool canRetry() const;
    // Told of every run from the next change on; set before the UI reports ready, and
    // kept alive as long as this object. Null: nobody.
    void setRunListener(RunListener* listener) { listener_ = listener; }
    RunListener* runListener() const { return listener_.load(); }

    // Starts a file integrity check on a thread of its own and returns at once. Checks
    // run one at a time; the destructor waits for them after clearing the running flag.
    void onFileCheck();
    // What a file check runs (tests); set before the first onFileCheck.
    using FileCheckRunner = std::function<void(launcherLogicThread&)>;
    void setFileCheckRunner(FileCheckRunner runner) { fileCheckRunner_ = std::move(runner); }

    // One HTTP file into `localPath` on the calling thread (transfer/http_download.h):
    // at most what `limit` allows, put in place only when it arrived whole, logged to
    // the UI handler and cut short when this object stops running.
    [[nodiscard]] bool downloadFile(const std::wstring& url, const std::wstring& localPath,
                                    transfer::SizeLimit limit,
                                    const transfer::DownloadProgress& progress = {},
                                    const transfer::BeforePlacing& beforePlacing = {});
    [[nodiscard]] bool downloadFromPair(const transfer::UrlPair& urls,
                                        const std::wstring& localPath, transfer::SizeLimit limit,
                                        const transfer::DownloadProgress& progress = {},
                                        transfer::Revalidation* revalidation = nullptr);
    // downloadFromPair for a task that tells the user nothing: the same transfer, cut
    // short the same way, with no line or call reaching the UI.
    [[nodiscard]] bool downloadFromPairUnreported(const transfer::UrlPair& urls,
                                                  const std::wstring& localPath,
                                                  transfer::SizeLimit limit,
                                                  const transfer::DownloadProgress& progress,
                                                  transfer::Revalidation* revalidation);

    // What the tasks work with. All of it is used from the logic thread only, except
    // running(), which any thread may poll.
    bool running() const { return running_.load() != 0; }
    // True once the run of the tasks has ended (all tasks done, one failed, or stopped),
    // until retry() starts another.
    bool finished() const { return finished_.load(); }
    transfer::torrentThread* engine() const { return engine_; }
    ui_bridge::InterfaceHandler& ui() const { return *ui_; }
    const ArchiveLibrary& archive() const { return archive_; }
    std::list<config::UpdateEntry>& updateEntries() { return updateEntries_; }
    int latestVersion() const { return latestVersion_; }
    void setLatestVersion(int version) { latestVersion_ = version; }
    // The signed statement the update list came with; empty when signing is not required.
    std::optional<config::release::Statement>& releaseStatement() { return releaseStatement_; }

    static constexpr wchar_t kArchiveModule[] = L"AZMain.dll";

    // The log line of a task ended by an exception, followed by its reason.
    static constexpr char kTaskFailedLog[] = "update task failed: ";

private:
    void threadProc();
    [[nodiscard]] bool waitUntilReady();
    [[nodiscard]] bool runTasks();
    [[nodiscard]] bool waitForRetry();
    void forgetRun();
    void tellListener();
    [[nodiscard]] bool runGuarded(const Task& task);

    std::atomic<int> running_{1};
    std::atomic<bool> finished_{false};
    std::atomic<RunListener*> listener_{nullptr};
    TaskSource source_;
    mutable std::mutex retryMutex_;
    std::condition_variable retryWake_;
    bool lastRunFailed_ = false;   // guarded by retryMutex_
    bool retryRequested_ = false;  // guarded by retryMutex_
    transfer::torrentThread* engine_;
    ui_bridge::InterfaceHandler* ui_;
    TaskList tasks_;
    std::list<config::UpdateEntry> updateEntries_;
    int latestVersion_ = 0;
    std::optional<config::release::Statement> releaseStatement_;
    ArchiveLibrary archive_;
    FileCheckRunner fileCheckRunner_ = runFileCheck;
    FileCheckThreads fileChecks_;
    std::thread thread_;  // last: starts once everything it reads is in place
};

// The launcher's own tasks, in the order they run.
launcherLogicThread::TaskList updateTasks(launcherLogicThread& logic);

}  // namespace logic
