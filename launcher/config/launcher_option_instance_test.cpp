// The process-wide options object: one load, shared by every thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "launcher/config/launcher_option.h"
#include "tests/support/scratch_installation.h"

namespace config {

namespace {

using Options = ScratchInstallation;

TEST_F(Options, ConcurrentFirstCallersShareOneLoadedObject) {
    write("launcher/update.cfg", R"(<info code="TH"><first value="http://a.example/"/></info>)");
    std::vector<const LauncherOption*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = &LauncherOption::instance(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto* option : seen) {
        ASSERT_EQ(option, seen.front());
        EXPECT_EQ(option->firstServer, L"http://a.example");
    }
    remove("launcher/update.cfg");  // no reload: later changes are not seen
    EXPECT_EQ(LauncherOption::instance().firstServer, L"http://a.example");
}

}  // namespace

}  // namespace config
