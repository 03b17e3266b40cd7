// A file check for the benches: its list "download" copies a packed list prepared on
// disk and every repair fails (counted), so a run measures the check, not a network.
#pragma once

#include <chrono>
#include <filesystem>

#include "launcher/common/strings.h"
#include "launcher/transfer/file_check.h"
#include "tests/support/wide_path.h"

// The mask the benches pack their lists with.
inline constexpr transfer::FileListMask kBenchMask{0x51, 0x55, 0x41, 0x52};

// `list` and `failedRepairs` must outlive the check.
inline transfer::FileCheckContext localCheck(ui_bridge::InterfaceHandler& ui,
                                             const std::filesystem::path& install,
                                             const std::filesystem::path& list, unsigned workers,
                                             int& failedRepairs) {
    namespace fs = std::filesystem;
    return transfer::FileCheckContext{
        .ui = ui,
        .running = [] { return true; },
        .installDirectory = widePath(install),
        .mask = kBenchMask,
        .listAddresses = [](const std::wstring&) { return transfer::UrlPair{}; },
        .repairAddress = [](const std::wstring& path) { return path; },
        .downloadFromPair =
            [&list](const transfer::UrlPair&, const std::wstring& path, transfer::SizeLimit) {
                return fs::copy_file(list, fs::path(common::toNarrow(path)),
                                     fs::copy_options::overwrite_existing);
            },
        .downloadFile = [&failedRepairs](
                            const std::wstring&, const std::wstring&, transfer::SizeLimit,
                            const transfer::BeforePlacing&,
                            const transfer::DownloadProgress&) { return ++failedRepairs, false; },
        .listPause = std::chrono::milliseconds(0),
        .workers = workers,
    };
}
