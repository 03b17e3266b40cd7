/*
 * Starts four threads that call one UI object with no locking of their own, and joins them all
 * before returning.
 */
#include "tests/support/ui_call_storm.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

void callFromManyThreads(launcherUIInterface& ui) {
    using namespace ui_contract;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&ui, t] {
            for (int i = 0; i < 400; ++i) {
                ui.writeLog("worker " + std::to_string(t) + " line " + std::to_string(i));
                ui.setItemProgress(i, 400);
                // Each thread has its own 400 of the 1600 steps: thread 2 in round 5 reports 805.
                // As the threads interleave, the reported total also jumps backwards.
                ui.setTotalProgress(i + t * 400, 1600);
                ui.setDownloadRate(i * 1000);
                ui.setProgressText(std::to_wstring(t) + L" / 4");
                ui.setStatus(i % 2 ? kDownloading : kArrangement);
                ui.setActionsEnabled(i % 3 == 0);
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    for (auto& worker : workers) worker.join();
}
