#include "launcher/app/kill_other_launchers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A process list the test writes; terminate() removes an entry unless it is protected.
class FakeProcessTable final : public platform::ProcessTable {
public:
    std::uint32_t currentProcessId() const override { return self; }
    std::optional<std::vector<platform::ProcessInfo>> snapshot() const override {
        if (!snapshotWorks) return std::nullopt;
        return processes;
    }
    bool terminate(std::uint32_t id) override {
        if (protectedIds.count(id)) return false;
        std::erase_if(processes, [&](const auto& p) { return p.id == id; });
        ended.push_back(id);
        return true;
    }

    std::uint32_t self = 10;
    bool snapshotWorks = true;
    std::vector<platform::ProcessInfo> processes;
    std::set<std::uint32_t> protectedIds;
    std::vector<std::uint32_t> ended;
};

TEST(KillOtherLaunchers, EndsOnlyOtherProcessesWithExactlyTheLauncherName) {
    FakeProcessTable table;
    table.processes = {{10, L"launcher"},     {11, L"launcher"}, {12, L"Launcher"},
                       {13, L"launcher.bin"}, {14, L"launcher"}, {15, L"sleep"}};
    EXPECT_TRUE(killOtherLaunchers(table));
    EXPECT_EQ(table.ended, (std::vector<std::uint32_t>{11, 14}));
    EXPECT_FALSE(killOtherLaunchers(table));  // a pass that ends none stops the loop
}

TEST(KillOtherLaunchers, ProtectedProcessOrNoSnapshotEndsNothing) {
    FakeProcessTable table;
    table.processes = {{10, L"launcher"}, {11, L"launcher"}};
    table.protectedIds = {11};
    EXPECT_FALSE(killOtherLaunchers(table));
    table.snapshotWorks = false;
    table.protectedIds.clear();
    EXPECT_FALSE(killOtherLaunchers(table));
    EXPECT_TRUE(table.ended.empty());
}

}  // namespace
