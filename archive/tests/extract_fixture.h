// The archive library as the launcher meets it: loaded at run time by its module name,
// given a callback record, and asked to extract archives made by zip and by Python.
// Shared by the tests that run on every system (extract_test.cpp) and those that need
// POSIX itself (extract_posix_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/tests/extract_test_host.h"
#include "contracts/archive_contract.h"
#include "platform/encoding.h"
#include "platform/module.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace extract_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What callback 9 received: (user data, progress), in order.
inline std::mutex progressMutex;
inline std::vector<std::pair<ArchiveArg, ArchiveArg>> progressCalls;
inline std::atomic<bool> progressedPastZero{false};
inline std::set<std::thread::id> progressThreads;
// What callback 10 received: (reason, line), in order.
inline std::vector<std::pair<ArchiveArg, std::string>> logCalls;

// The host's callbacks may come from any thread of the library, but never two at once.
inline std::atomic<int> callbacksRunning{0};
inline std::atomic<bool> callbacksOverlapped{false};

class InCallback {
public:
    InCallback() {
        if (callbacksRunning.fetch_add(1) != 0) {
            callbacksOverlapped = true;
        }
    }
    ~InCallback() { callbacksRunning.fetch_sub(1); }
};

inline void recordProgress(ArchiveArg userData, ArchiveArg, ArchiveArg progress) {
    const InCallback inside;
    std::lock_guard lock(progressMutex);
    progressCalls.emplace_back(userData, progress);
    progressThreads.insert(std::this_thread::get_id());
    if (progress > 0) {
        progressedPastZero = true;
    }
}

inline void recordLog(ArchiveArg, ArchiveArg reason, ArchiveArg line) {
    const InCallback inside;
    std::lock_guard lock(progressMutex);
    logCalls.emplace_back(reason, reinterpret_cast<const char*>(line));
}

inline void ignore1(ArchiveArg) {}

inline ArchiveCallbacks recordingCallbacks() {
    ArchiveCallbacks callbacks{};
    callbacks.size = sizeof(ArchiveCallbacks);
    callbacks.callback1 = ignore1;
    callbacks.callback2 = ignore1;
    callbacks.onExtractProgress = recordProgress;
    callbacks.onExtractLog = recordLog;
    return callbacks;
}

// A path in the narrow encoding the launcher hands the library.
inline std::string hostPath(const fs::path& path) {
    return platform::narrowFromWide(widePath(path));
}

// A path below a root as UTF-8 with '/' between its components.
inline std::string relativeName(const fs::path& path, const fs::path& root) {
    const std::u8string name = fs::relative(path, root).generic_u8string();
    return {name.begin(), name.end()};
}

// Helpers for the Python scripts that build archives with names and types zip(1)
// will not make: f(name, data, mode, deflate), d(name), link(name, target).
constexpr char kZipPreamble[] = R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
z = zipfile.ZipFile(sys.argv[1], 'w')
def entry(name, kind_mode, deflate=False):
    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
    i.create_system = 3
    i.external_attr = kind_mode << 16
    i.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    return i
def f(name, data, mode=0o644, deflate=False):
    z.writestr(entry(name, 0o100000 | mode, deflate), data)
def d(name):
    z.writestr(entry(name, 0o40755), b'')
def link(name, target):
    z.writestr(entry(name, 0o120777), target)
)";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// Every name under root, directories with a trailing '/', links with their target.
inline std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = relativeName(item.path(), root);
        if (item.is_symlink()) {
            name += " -> " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            name += '/';
        }
        names.insert(name);
    }
    return names;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = platform::Module::load(L"AZMain.dll");
        ASSERT_TRUE(library_.loaded()) << platform::Module::lastLoadError();
        init_ = library_.function<ArchiveInitFunction>(kArchiveInitExport);
        extract_ = library_.function<ArchiveExtractFunction>(kArchiveExtractExport);
        cancel_ = library_.function<ArchiveCancelFunction>(kArchiveCancelExport);
        ASSERT_TRUE(init_ && extract_ && cancel_);
        init_(&callbacks_);  // also clears a cancel left by an earlier test

        {
            std::lock_guard lock(progressMutex);
            progressCalls.clear();
            logCalls.clear();
            progressThreads.clear();
        }
        progressedPastZero = false;
        callbacksOverlapped = false;

        destination_ = sandbox_ / "dest";
        fs::create_directory(destination_);
    }

    void TearDown() override { allowWritingBelow(sandbox_.root()); }

    // Builds sandbox/name from Python lines using the helpers above.
    fs::path pythonZip(const std::string& name, const std::string& body) {
        const fs::path script = sandbox_ / (name + ".py");
        writeFile(script, std::string(kZipPreamble) + body + "\nz.close()\n");
        fs::path zip = sandbox_ / name;
        EXPECT_TRUE(runTool({PYTHON3, toolPath(script), toolPath(zip)}, sandbox_.root()));
        fs::remove(script);
        return zip;
    }

    int extract(const fs::path& zip, const char* mask = "*.*") {
        const std::string archive = hostPath(zip);
        const std::string destination = hostPath(destination_);
        ExtractParams params{
            sizeof(ExtractParams), &userToken_, archive.c_str(), destination.c_str(), mask, 0, 0};
        return extract_(&params);
    }

    std::vector<ArchiveArg> progressValues() {
        std::lock_guard lock(progressMutex);
        std::vector<ArchiveArg> values;
        for (const auto& [userData, progress] : progressCalls) {
            EXPECT_EQ(userData, reinterpret_cast<ArchiveArg>(&userToken_));
            values.push_back(progress);
        }
        return values;
    }

    // The lines callback 10 received with `reason`, in order.
    Lines logged(ArchiveArg reason) {
        std::lock_guard lock(progressMutex);
        Lines lines;
        for (const auto& [given, line] : logCalls) {
            if (given == reason) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Python reads the archive back: every entry not named in `refused` must stand in
    // the destination as the archive's last entry of that name holds it.
    void expectExtractedAsArchived(const fs::path& zip, std::size_t files) {
        const fs::path check = sandbox_ / "check.py";
        writeFile(check, R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
last = {}
for i in z.infolist():
    if not i.filename.startswith('..') and not i.is_dir():
        last[i.filename] = z.read(i)
for name, data in last.items():
    with open(os.path.join(sys.argv[2], name), 'rb') as f:
        assert f.read() == data, name
assert len(last) == int(sys.argv[3]), len(last)
)");
        EXPECT_TRUE(runTool({PYTHON3, toolPath(check), toolPath(zip), toolPath(destination_),
                             std::to_string(files)},
                            sandbox_.root()));
        fs::remove(check);
    }

    platform::Module library_ = platform::Module::load(L"");
    ArchiveInitFunction init_ = nullptr;
    ArchiveExtractFunction extract_ = nullptr;
    ArchiveCancelFunction cancel_ = nullptr;
    ArchiveCallbacks callbacks_ = recordingCallbacks();
    int userToken_ = 0;
    Sandbox sandbox_{"archive-test"};
    fs::path destination_;
};

}  // namespace extract_test
