// Peak memory of reading the server's lists; bench/list_memory.py drives it under
// /usr/bin/time and prints the figures.
//   list_memory_bench check PACKED_LIST
//       a whole file check of an empty installation against the list (repairs fail at
//       once); prints the status, the log lines and their bytes
//   list_memory_bench urlinfo FILE
//       reads a step list; prints the number of steps or "refused"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/local_check.h"
#include "launcher/common/strings.h"
#include "launcher/config/url_info.h"
#include "launcher/transfer/file_check.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/silent_ui.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

// Counts what a UI would have to show and keep.
class CountingUi final : public SilentUi {
public:
    bool isReady() override { return true; }
    void writeLogW(const std::wstring& line) override { ++lines, bytes += line.size() + 1; }
    void writeLog(const std::string& line) override { ++lines, bytes += line.size() + 1; }
    void setStatus(const std::wstring& text) override { status = common::toNarrow(text); }
    long lines = 0;
    long long bytes = 0;
    std::string status;
};

int check(const fs::path& list) {
    const fs::path install = fs::temp_directory_path() / "list_memory_bench";
    fs::remove_all(install);
    fs::create_directories(install / "launcher");
    auto ui = std::make_shared<CountingUi>();
    ui_bridge::InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(ui)};
    int failedRepairs = 0;
    const transfer::FileCheckContext context = localCheck(handler, install, list, 1, failedRepairs);
    const auto start = std::chrono::steady_clock::now();
    transfer::fileCheckProc(context);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("status %s\nlog_lines %ld\nlog_bytes %lld\nseconds %.2f\n", ui->status.c_str(),
                ui->lines, ui->bytes, took.count());
    fs::remove_all(install);
    return 0;
}

int urlinfo(const std::string& path) {
    const auto entries = config::readUrlInfo(path);
    if (entries)
        std::printf("steps %zu\n", entries->size());
    else
        std::printf("refused\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "check") return check(argv[2]);
    if (mode == "urlinfo") return urlinfo(argv[2]);
    std::fprintf(stderr, "usage: list_memory_bench check PACKED_LIST | urlinfo FILE\n");
    return 2;
}
