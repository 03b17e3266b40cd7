// CPU the UI library takes: loads libUI.so beside itself as the launcher does, lets run()
// hold the main thread and reports at the launcher's own pace from another thread: first
// nothing at all (an idle window), then a download with progress every 50 ms, the
// torrent engine's polling rate. Prints the process's CPU time of each phase as a share
// of one core, then ends the process (the window is not closed by hand here).
//
//   window_cpu_bench [SECONDS_PER_PHASE [RESULT_FILE]]
// The figures go to RESULT_FILE when given (the console's screen owns standard output),
// else to standard output.
// Run through bench/window_cpu.py, which puts it on a display and runs the console next
// to it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "contracts/launcher_ui_interface.h"
#include "platform/module.h"

namespace {

using namespace std::chrono_literals;

double processSeconds() {
    // clock() counts the CPU time of every thread of the process.
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Share of one core the process used while `phase` ran for `length`.
template <typename Phase>
double measure(std::chrono::seconds length, Phase phase) {
    const double cpuBefore = processSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    phase(wallBefore + length);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    return 100.0 * (processSeconds() - cpuBefore) / wall.count();
}

void feed(launcherUIInterface* ui, std::chrono::seconds length, const char* resultFile) {
    while (!ui->isReady()) std::this_thread::sleep_for(10ms);
    ui->setStatus(ui_contract::kUpdateComplete);
    ui->setItemProgress(1, 1);
    ui->setTotalProgress(1, 1);
    ui->setActionsEnabled(1);
    std::this_thread::sleep_for(2s);  // the first frames and the theme are drawn
    const double idle = measure(length, [](auto until) { std::this_thread::sleep_until(until); });

    ui->setActionsEnabled(0);
    ui->setStatus(ui_contract::kReadyUpdate);
    ui->setStatus(ui_contract::kDownloading);
    ui->setProgressText(L"1 / 1");
    const std::int64_t total = 4LL << 30;
    const int rate = 8 << 20;
    std::int64_t done = 0;
    const double download = measure(length, [&](auto until) {
        for (auto next = std::chrono::steady_clock::now(); next < until; next += 50ms) {
            done += rate / 20;
            ui->setDownloadRate(rate);
            ui->setItemProgress(done, total);
            ui->setTotalProgress(done * 50 / total, 100);
            std::this_thread::sleep_until(next);
        }
    });
    FILE* out = resultFile ? std::fopen(resultFile, "w") : stdout;
    if (out == nullptr) out = stdout;
    std::fprintf(out, "idle %.2f %% of a core, download %.2f %% of a core\n", idle, download);
    std::fflush(out);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::atoi(argv[1]) : 10);
    const platform::Module library = platform::Module::load(L"UI.dll");
    auto getObj = library.function<GetObjFunction>(kGetObjExport);
    if (getObj == nullptr) {
        std::fprintf(stderr, "window_cpu_bench: libUI.so: %s\n",
                     platform::Module::lastLoadError().c_str());
        return 1;
    }
    std::unique_ptr<launcherUIInterface> ui(getObj());
    UICallbacks callbacks;
    ui->initialize(argc, argv, &callbacks);
    std::thread feeder(feed, ui.get(), length, argc > 2 ? argv[2] : nullptr);
    ui->run();
    feeder.join();
}
