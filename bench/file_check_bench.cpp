// Speed of the file check and of its CRC kernel; bench/file_check.py drives it.
//   file_check_bench kernel MEBIBYTES
//       GB/s of the launcher's CRC kernel, zlib's crc32 and the byte-wise table loop
//   file_check_bench check INSTALL PACKED_LIST WORKERS
//       seconds for a whole check of INSTALL against the list (no repairs)
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/local_check.h"
#include "launcher/logic/crc32_table.h"
#include "launcher/transfer/crc32.h"
#include "launcher/transfer/file_check.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/wide_path.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Run>
double gigabytesPerSecond(std::size_t bytes, int rounds, Run run) {
    std::uint32_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) sink ^= run();
    const std::chrono::duration<double> took = Clock::now() - start;
    if (sink == 0x12345678) std::puts("");  // keeps the work observable
    return double(bytes) * rounds / took.count() / 1e9;
}

int kernel(std::size_t mebibytes) {
    std::vector<std::uint8_t> data(mebibytes << 20);
    std::mt19937_64 random(1);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    static constexpr logic::Crc32Table table = logic::buildCrc32Table();
    const double ours = gigabytesPerSecond(data.size(), 8, [&] {
        return transfer::file_crc::update(transfer::file_crc::kStart, data.data(), data.size());
    });
    const double zlib = gigabytesPerSecond(data.size(), 4, [&] {
        return static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
    });
    const double loop = gigabytesPerSecond(data.size(), 1, [&] {
        std::uint32_t reg = 0xFFFFFFFFu;
        for (const std::uint8_t byte : data) reg = (reg >> 8) ^ table[(byte ^ reg) & 0xFF];
        return reg;
    });
    std::printf("kernel %.3f\nzlib %.3f\ntable %.3f\n", ours, zlib, loop);
    return 0;
}

// Counts the examined files and notes when the first one was reported, which is when
// the list was read; forwards nothing.
class CountingHandler final : public ui_bridge::InterfaceHandler {
public:
    void setProgressText(const std::wstring&) override {
        if (examined++ == 0) firstFile = Clock::now();
    }
    long examined = 0;
    Clock::time_point firstFile{};
};

int check(const std::filesystem::path& install, const std::filesystem::path& list,
          unsigned workers) {
    CountingHandler ui;
    int bad = 0;
    const transfer::FileCheckContext context = localCheck(ui, install, list, workers, bad);
    const auto start = Clock::now();
    transfer::fileCheckProc(context);
    const std::chrono::duration<double> took = Clock::now() - start;
    const std::chrono::duration<double> listed = ui.firstFile - start;
    std::printf("seconds %.4f\nlist_seconds %.4f\nexamined %ld\nbad %d\n", took.count(),
                ui.examined != 0 ? listed.count() : took.count(), ui.examined, bad);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "kernel" && argc == 3) return kernel(std::stoul(argv[2]));
    if (mode == "check" && argc == 5)
        return check(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])));
    std::fprintf(stderr, "usage: file_check_bench kernel MiB | check INSTALL LIST WORKERS\n");
    return 2;
}
