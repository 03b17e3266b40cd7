#include "launcher/app/kill_other_launchers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace app {

namespace {

using std::chrono::milliseconds;

constexpr wchar_t kMe[] = L"1000";
const platform::ExecutableFile kOwn{L"/games/one/launcher/launcher", "8:100"};
constexpr wchar_t kGame[] = L"/games/one";

// A process list the test writes. A process ends when asked unless it ignores requests,
// and when terminated unless it is protected; every call is recorded in order.
class FakeProcessTable final : public platform::ProcessTable {
public:
    std::uint32_t currentProcessId() const override { return self; }
    std::wstring currentUser() const override { return kMe; }
    platform::ExecutableFile ownExecutable() const override { return kOwn; }
    std::wstring ownFolder() const override { return kGame; }
    std::optional<std::vector<platform::ProcessInfo>> snapshot() const override {
        if (!snapshotWorks) return std::nullopt;
        return processes;
    }
    bool askToEnd(const platform::ProcessInfo& process) override {
        calls.push_back("ask " + std::to_string(process.id));
        if (!ignoresRequests.count(process.id)) end(process.id);
        return true;
    }
    bool terminate(const platform::ProcessInfo& process) override {
        calls.push_back("kill " + std::to_string(process.id));
        if (protectedIds.count(process.id)) return false;
        end(process.id);
        return true;
    }
    bool stillRunning(const platform::ProcessInfo& process) const override {
        return std::any_of(processes.begin(), processes.end(),
                           [&](const auto& p) { return p.id == process.id; });
    }

    std::uint32_t self = 10;
    bool snapshotWorks = true;
    std::vector<platform::ProcessInfo> processes;
    std::set<std::uint32_t> ignoresRequests;
    std::set<std::uint32_t> protectedIds;
    std::vector<std::string> calls;

private:
    void end(std::uint32_t id) {
        std::erase_if(processes, [&](const auto& p) { return p.id == id; });
    }
};

constexpr EndingPace kQuick{milliseconds(200), milliseconds(50), milliseconds(5)};

platform::ProcessInfo launcherOf(std::uint32_t id, const platform::ExecutableFile& file,
                                 const wchar_t* owner = kMe, const wchar_t* folder = kGame) {
    const std::wstring name = file.path.substr(file.path.find_last_of(L'/') + 1);
    return {id, name, owner, file, folder};
}

TEST(KillOtherLaunchers, EndsOnlyOtherLaunchersOfThisInstallation) {
    FakeProcessTable table;
    table.processes = {
        launcherOf(10, kOwn),                                        // this process
        launcherOf(11, kOwn),                                        // a stale one of ours
        launcherOf(12, {L"/games/two/launcher/launcher", "8:200"}),  // another installation
        launcherOf(13, {L"/usr/local/bin/launcher", "8:300"}),       // another program
        launcherOf(15, {L"/games/one/launcher/launcher", "8:999"}),  // ours, replaced
        launcherOf(16, kOwn, L"65534"),                              // another user's
        launcherOf(17, kOwn, L""),                                   // owner unreadable
        launcherOf(18, {L"", ""}),                                   // executable unreadable
        // One launcher file shared by several games: the folder tells them apart, and
        // where the system does not tell it the executable alone decides.
        launcherOf(19, kOwn, kMe, L"/games/two"),
        launcherOf(20, kOwn, kMe, L""),
    };
    EXPECT_TRUE(killOtherLaunchers(table, kQuick));
    EXPECT_EQ(table.calls, (std::vector<std::string>{"ask 11", "ask 15", "ask 20"}));
    table.calls.clear();
    EXPECT_FALSE(killOtherLaunchers(table, kQuick));  // a pass that ends none stops the loop
    EXPECT_TRUE(table.calls.empty());
}

// Every one is asked first; only one still running after the grace is ended at once.
TEST(KillOtherLaunchers, AsksFirstAndEndsAtOnceOnlyAfterTheGrace) {
    FakeProcessTable table;
    table.processes = {launcherOf(11, kOwn), launcherOf(12, kOwn), launcherOf(13, kOwn)};
    table.ignoresRequests = {12};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(killOtherLaunchers(table, kQuick));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kQuick.grace);
    EXPECT_EQ(table.calls, (std::vector<std::string>{"ask 11", "ask 12", "ask 13", "kill 12"}));
    EXPECT_TRUE(table.processes.empty());

    // All gone on request: no waiting out the grace, nothing ended at once.
    table.processes = {launcherOf(11, kOwn)};
    table.calls.clear();
    const EndingPace longGrace{std::chrono::seconds(30), milliseconds(50), milliseconds(5)};
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(killOtherLaunchers(table, longGrace));
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
    EXPECT_EQ(table.calls, (std::vector<std::string>{"ask 11"}));
}

TEST(KillOtherLaunchers, ProtectedProcessOrNoSnapshotEndsNothing) {
    FakeProcessTable table;
    table.processes = {launcherOf(10, kOwn), launcherOf(11, kOwn)};
    table.ignoresRequests = {11};
    table.protectedIds = {11};
    EXPECT_FALSE(killOtherLaunchers(table, kQuick));
    EXPECT_EQ(table.calls, (std::vector<std::string>{"ask 11", "kill 11"}));
    table.snapshotWorks = false;
    table.protectedIds.clear();
    table.calls.clear();
    EXPECT_FALSE(killOtherLaunchers(table, kQuick));
    EXPECT_TRUE(table.calls.empty());
}

}  // namespace

}  // namespace app
