// Batch mode under calls from several threads at once: every line whole.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "ui/console/console_ui.h"
#include "ui/console/tests/test_os.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;

// Four threads log, report progress and set statuses while run() writes its own progress lines,
// and the text that comes out must still split into known lines.
TEST(BatchUiThreads, LinesStayWholeUnderConcurrentCalls) {
    int fds[2];
    ASSERT_TRUE(test::openPipe(fds));
    // Reads during the run, since a full pipe would block the workers and run() with them.
    auto reader = std::async(std::launch::async, [fd = fds[0]] {
        std::string all;
        char buffer[4096];
        for (long got; (got = test::readPipe(fd, buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(got));
        test::closePipe(fd);
        return all;
    });
    UiSettings settings;
    settings.mode = ModeChoice::Batch;
    // Very short, so that progress lines from run() fall between the workers' lines often.
    settings.progressIntervalMs = 5;
    settings.logFile = "/nonexistent-dir/ui.log";  // log lines are then shown
    auto ui = std::make_unique<ConsoleUi>(settings, fds[1], fds[1]);
    auto result = std::async(std::launch::async, [&] { return ui->run(); });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                ui->writeLog("worker " + std::to_string(t) + " line " + std::to_string(i));
                ui->setTotalProgress(i, 300);
                ui->setStatus(kDownloading);
            }
        });
    }
    // The end status may come only after all workers are done; sent earlier, it would let run()
    // print its result among their lines.
    for (auto& worker : workers) worker.join();
    ui->setStatus(kUpdateComplete);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    // The default settings choose no file check or game start, so the completed update alone gives
    // 0.
    EXPECT_EQ(result.get(), 0);
    ui.reset();
    test::closePipe(fds[1]);
    const std::string all = reader.get();
    // regex_match needs the whole line to fit, so two lines run together or a torn one are caught,
    // apart from extra text after the open-ended kinds.
    const std::regex whole(
        "(log: worker [0-3] line \\d+|status: .*|progress: item .*|note: .*|result: .*)");
    int logLines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = all.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        logLines += line.starts_with("log: ") ? 1 : 0;
    }
    // After the loop `start` is just past the last newline, so a remainder without one would make
    // it smaller than the size.
    EXPECT_EQ(start, all.size());  // ends with a whole line
    // 1200 in all: no log line was lost or merged into another.
    EXPECT_EQ(logLines, 4 * 300);
}

}  // namespace
}  // namespace console_ui
