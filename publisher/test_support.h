// Helpers for the publisher's tests: a scratch folder per test and outside tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/file_manifest.h"
#include "tests/support/sandbox.h"

namespace publisher::testing {

namespace fs = std::filesystem;

// Runs a shell command; returns its standard output and sets `status` to its exit code.
inline std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int code = pclose(pipe);
    if (status)
        *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    else
        EXPECT_EQ(code, 0) << command << "\n" << out;
    return out;
}

inline std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder for each test, unique to its process and removed afterwards. Its name
// holds letters outside ASCII, as a publisher's own folders may.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        sandbox_.emplace(std::string("publisher_") + info->test_suite_name() + "_" + info->name());
        dir_ = sandbox_->root();
    }
    void TearDown() override { sandbox_.reset(); }

    std::optional<Sandbox> sandbox_;
    fs::path dir_;
};

// The entries of a served file manifest, read as the launcher reads it, in its order;
// empty with a failure when it does not read back whole.
inline std::vector<config::manifest::Entry> readServedManifest(const fs::path& path,
                                                               int* version = nullptr) {
    std::vector<config::manifest::Entry> entries;
    config::manifest::Reader reader(
        [&](const config::manifest::Entry& entry) { entries.push_back(entry); });
    const std::string packed = readFile(path);
    if (!reader.feed(packed.data(), packed.size()) || !reader.finish()) {
        ADD_FAILURE() << path << ": " << reader.problem();
        return {};
    }
    if (version) *version = reader.version();
    return entries;
}

inline const fs::path kKeys = TEST_KEY_DIR;

}  // namespace publisher::testing
