#include "launcher/app/kill_other_launchers.h"

#include <gtest/gtest.h>

#include <set>

namespace app {

namespace {

constexpr wchar_t kMe[] = L"1000";

// A process list the test writes; terminate() removes an entry unless it is protected.
class FakeProcessTable final : public platform::ProcessTable {
public:
    std::uint32_t currentProcessId() const override { return self; }
    std::wstring currentUser() const override { return kMe; }
    std::optional<std::vector<platform::ProcessInfo>> snapshot() const override {
        if (!snapshotWorks) return std::nullopt;
        return processes;
    }
    bool terminate(const platform::ProcessInfo& process) override {
        if (protectedIds.count(process.id)) return false;
        std::erase_if(processes, [&](const auto& p) { return p.id == process.id; });
        ended.push_back(process.id);
        return true;
    }

    std::uint32_t self = 10;
    bool snapshotWorks = true;
    std::vector<platform::ProcessInfo> processes;
    std::set<std::uint32_t> protectedIds;
    std::vector<std::uint32_t> ended;
};

TEST(KillOtherLaunchers, EndsOnlyOwnOtherProcessesWithExactlyTheLauncherName) {
    FakeProcessTable table;
    table.processes = {
        {10, L"launcher", kMe},       // this process
        {11, L"launcher", kMe},       // a stale launcher of ours
        {12, L"Launcher", kMe},       // letter case differs
        {13, L"launcher.bin", kMe},   // another program
        {14, L"launcher", kMe},       // a second stale one
        {15, L"sleep", kMe},          // another program
        {16, L"launcher", L"65534"},  // another user's launcher
        {17, L"launcher", L""},       // owner unreadable
    };
    EXPECT_TRUE(killOtherLaunchers(table));
    EXPECT_EQ(table.ended, (std::vector<std::uint32_t>{11, 14}));
    EXPECT_FALSE(killOtherLaunchers(table));  // a pass that ends none stops the loop
}

TEST(KillOtherLaunchers, ProtectedProcessOrNoSnapshotEndsNothing) {
    FakeProcessTable table;
    table.processes = {{10, L"launcher", kMe}, {11, L"launcher", kMe}};
    table.protectedIds = {11};
    EXPECT_FALSE(killOtherLaunchers(table));
    table.snapshotWorks = false;
    table.protectedIds.clear();
    EXPECT_FALSE(killOtherLaunchers(table));
    EXPECT_TRUE(table.ended.empty());
}

}  // namespace

}  // namespace app
