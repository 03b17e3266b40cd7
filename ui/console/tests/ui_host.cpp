// A stand-in launcher for the UI library's tests: loads libUI.so beside itself through
// getObj the way the launcher does, then plays a whole update road at the UI object
// from two threads (logic and torrent), plus a file check when the UI asks for one.
//
//   ui_host ROAD [--other-running] [--hold FILE] [--marker FILE]
//     ROAD             complete | code4 | error
//     --other-running  ask message 0 first, as when another updater runs
//     --hold FILE      pause in the middle of the first download until FILE exists
//     --marker FILE    onStartGame appends "game started" to FILE
// Exit code: the UI's run() result, -1 when the start was refused.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contracts/launcher_ui_interface.h"
#include "platform/module.h"

namespace {

using namespace std::chrono_literals;
using namespace ui_contract;

struct Options {
    std::string road = "complete";
    bool otherRunning = false;
    std::string holdFile;
    std::string markerFile;
};

Options parse(int argc, char** argv) {
    Options options;
    if (argc > 1) options.road = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--other-running") options.otherRunning = true;
        if (arg == "--hold" && i + 1 < argc) options.holdFile = argv[++i];
        if (arg == "--marker" && i + 1 < argc) options.markerFile = argv[++i];
    }
    return options;
}

// The torrent thread's share of a download: item progress, rate and its log lines.
void playTorrent(launcherUIInterface& ui, const std::atomic<bool>& downloading, int step) {
    ui.writeLog("torrent step " + std::to_string(step) + " started");
    for (int piece = 1; downloading.load(); ++piece) {
        ui.setItemProgress(std::min(piece, 100), 100);
        ui.setDownloadRate(1536 * 1024);
        if (piece % 10 == 0 && piece <= 100)
            ui.writeLog("torrent step " + std::to_string(step) + " piece " + std::to_string(piece));
        std::this_thread::sleep_for(2ms);
    }
    ui.setDownloadRate(0);
    ui.writeLog("torrent step " + std::to_string(step) + " finished");
}

void waitForFile(const std::string& path) {
    while (!path.empty() && !std::filesystem::exists(path)) std::this_thread::sleep_for(20ms);
}

// The logic thread: readiness wait, then the update procedure's calls in their order.
void playRoad(launcherUIInterface& ui, const Options& options, const std::atomic<bool>& running) {
    while (!ui.isReady()) {
        if (!running.load()) return;
        std::this_thread::sleep_for(10ms);
    }
    ui.setActionsEnabled(0);
    ui.setStatus(kReadyUpdate);
    ui.writeLogW(L"url information read: 2 steps");
    if (ui.checkState(kCheckBeforeUpdate) != 0) {
        ui.showMessage(kMessageUpdateRefused);
        return;
    }
    constexpr int steps = 2;
    for (int k = 1; k <= steps; ++k) {
        ui.writeLog("-----------------------------------------------------");
        ui.writeLogW(L"http://127.0.0.1/step" + std::to_wstring(k) + L".torrent");
        if (options.road == "error" && k == 2) {
            ui.writeLogW(L"http://127.0.0.1/step2.torrent torrent file download fail");
            ui.setProgressText(std::to_wstring(k) + L" / " + std::to_wstring(steps));
            ui.setStatus(kUpdateError);
            return;
        }
        ui.setStatus(kDownloading);
        std::atomic<bool> downloading{true};
        std::thread torrent(playTorrent, std::ref(ui), std::cref(downloading), k);
        for (int half = 0; half <= 50; half += 5) {
            ui.setTotalProgress(half + (std::int64_t{k} * 100 - 100), std::int64_t{steps} * 100);
            ui.setProgressText(std::to_wstring(k) + L" / " + std::to_wstring(steps));
            if (half == 25 && k == 1) waitForFile(options.holdFile);
            std::this_thread::sleep_for(5ms);
        }
        downloading.store(false);
        torrent.join();
        ui.setStatus(kArrangement);
        if (options.road == "code4") {
            ui.setStatus(std::wstring(kUpdateError) + kCodeHashMismatch);
            return;
        }
        ui.writeLog("file hash : ABC,ABC");
        ui.setStatus(kExtracting);
        ui.setTotalProgress(std::int64_t{k} * 100, std::int64_t{steps} * 100);
        ui.writeLog("extract complete");
    }
    ui.setItemProgress(1, 1);
    ui.setTotalProgress(1, 1);
    ui.setActionsEnabled(1);
    ui.setStatus(kUpdateComplete);
}

// One file check, the way the launcher's check thread reports it.
void playFileCheck(launcherUIInterface& ui) {
    ui.setItemProgress(0, 1);
    ui.setTotalProgress(0, 1);
    ui.setActionsEnabled(0);
    ui.setStatus(kFileCheckStart);
    constexpr int files = 20;
    for (int checked = 1; checked <= files; ++checked) {
        if (checked == 7) ui.writeLogW(L"File crc error : data/a.dat");
        ui.setProgressText(std::to_wstring(checked) + L" / " + std::to_wstring(files));
        ui.setItemProgress(checked, files);
        ui.setTotalProgress(checked, files + (checked >= 7 ? 1 : 0));
        std::this_thread::sleep_for(2ms);
    }
    ui.writeLogW(L"file update : data/a.dat");
    ui.writeLogW(L"total count : 1");
    ui.setStatus(kUpdateComplete);
    ui.setItemProgress(1, 1);
    ui.setTotalProgress(1, 1);
    ui.setActionsEnabled(1);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const auto library = platform::Module::load(L"UI.dll");
    const auto getObj = library.function<GetObjFunction>(kGetObjExport);
    if (!getObj) {
        std::fprintf(stderr, "ui_host: no UI library beside the executable\n");
        return -1;
    }
    std::shared_ptr<launcherUIInterface> ui(getObj());
    if (!ui) return 0;

    std::mutex checksMutex;
    std::vector<std::thread> checks;
    UICallbacks callbacks;
    callbacks.onFileCheck = [&] {
        std::lock_guard lock(checksMutex);
        checks.emplace_back(playFileCheck, std::ref(*ui));
    };
    callbacks.onStartGame = [&] {
        if (FILE* marker = std::fopen(options.markerFile.c_str(), "a")) {
            std::fputs("game started\n", marker);
            std::fclose(marker);
        }
    };

    std::atomic<bool> running{true};
    std::thread logic(playRoad, std::ref(*ui), std::cref(options), std::cref(running));
    ui->initialize(argc, argv, &callbacks);
    int exitCode = -1;
    if (ui->checkState(kCheckBeforeStartup) == 0 &&
        (!options.otherRunning || ui->showMessage(kMessageOtherUpdaterRunning) == kAnswerYes)) {
        exitCode = ui->run();
    }
    // Shutdown as the launcher does it: threads first, the UI object last.
    running.store(false);
    logic.join();
    for (auto& check : checks) check.join();
    callbacks.onStartGame.clear();
    callbacks.onFileCheck.clear();
    ui.reset();
    return exitCode;
}
