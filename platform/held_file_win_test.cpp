// Files another program holds, as the platform layer waits for them (held_file.h). Wine's
// server enforces share modes as Windows does; the holder here is a handle of this
// process opened without sharing, which the system treats like any other program's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/positioned_file.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace {

using namespace std::chrono_literals;

class HeldFiles : public ::testing::Test {
protected:
    HeldFiles() {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        root_ = std::wstring(temp) + L"quarn-held-\uAC8C\uC784-" +
                std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    }
    ~HeldFiles() override {
        if (holder_.joinable()) holder_.join();
        for (const wchar_t* name : {L"target.dat", L"target.dat.new", L"other.dat"}) {
            SetFileAttributesW(at(name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(at(name).c_str());
        }
        RemoveDirectoryW(root_.c_str());
    }

    std::wstring at(const std::wstring& name) const { return root_ + L"\\" + name; }

    void write(const std::wstring& name, const std::string& content) const {
        ASSERT_TRUE(platform::replaceFileContent(at(name), content));
    }

    // Holds the file open without sharing (a game, a scanner) for `span`, from now on.
    void hold(const std::wstring& name, std::chrono::milliseconds span) {
        const HANDLE file = CreateFileW(at(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        holder_ = std::thread([file, span] {
            std::this_thread::sleep_for(span);
            CloseHandle(file);
        });
    }

    std::wstring root_;
    std::thread holder_;
};

// Each call the launcher makes on a file another program may hold, and how it tells
// that it worked.
struct HeldCall {
    const char* name;
    std::function<bool(const HeldFiles&, const std::wstring& target)> call;
};

const HeldCall kHeldCalls[] = {
    {"ReadFile::open",
     [](const HeldFiles&, const std::wstring& target) {
         platform::OpenOutcome outcome{};
         return platform::ReadFile::open(target, outcome).isOpen();
     }},
    {"replaceFileContent",
     [](const HeldFiles&, const std::wstring& target) {
         return platform::replaceFileContent(target, "new");
     }},
    {"createOwnFile",
     [](const HeldFiles&, const std::wstring& target) {
         std::FILE* file = platform::createOwnFile(target);
         if (file) std::fclose(file);
         return file != nullptr;
     }},
    {"renameFileOver",
     [](const HeldFiles&, const std::wstring& target) {
         return platform::replaceFileContent(target + L".new", "new") &&
                platform::renameFileOver(target + L".new", target);
     }},
    {"removeFile",
     [](const HeldFiles&, const std::wstring& target) { return platform::removeFile(target); }},
    {"PositionedFile::open",
     [](const HeldFiles&, const std::wstring& target) {
         std::error_code error;
         return platform::PositionedFile::open(platform::narrowFromWide(target),
                                               platform::PositionedFile::Access::readWrite, error)
             .isOpen();
     }},
};

TEST_F(HeldFiles, EveryCallWaitsForAHolderThatLetsGoWithinTheBound) {
    for (const HeldCall& c : kHeldCalls) {
        write(L"target.dat", "old");
        hold(L"target.dat", 400ms);
        EXPECT_TRUE(c.call(*this, at(L"target.dat"))) << c.name;
        holder_.join();
    }
}

TEST_F(HeldFiles, AFileHeldPastTheBoundNamesTheFileAndStaysAsItWas) {
    write(L"target.dat", "old");
    hold(L"target.dat", held_file::kBound * 2 + 2s);  // past both calls below
    const std::wstring target = at(L"target.dat");
    const std::string named = platform::narrowFromWide(target);

    platform::WriteFailure failure;
    EXPECT_FALSE(platform::replaceFileContent(target, "new", &failure));
    EXPECT_EQ(failure.reason, held_file::heldReason(named));

    errno = 0;
    ASSERT_TRUE(platform::replaceFileContent(at(L"other.dat"), "new"));
    EXPECT_FALSE(platform::renameFileOver(at(L"other.dat"), target));
    EXPECT_TRUE(platform::isHeldByOther(errno));
    EXPECT_EQ(platform::readWholeFile(at(L"other.dat")), "new");  // not lost either

    holder_.join();
    EXPECT_EQ(platform::readWholeFile(target), "old");
}

// "Access denied" that waiting cannot cure (a folder where the file belongs) fails at
// once, in the system's words. (A read-only file would do too on Windows; Wine lets
// root write it.)
TEST_F(HeldFiles, AFolderIsNoHeldFile) {
    ASSERT_TRUE(CreateDirectoryW(at(L"target.dat").c_str(), nullptr));
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(platform::createOwnFile(at(L"target.dat")), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_FALSE(platform::isHeldByOther(errno));
    platform::WriteFailure failure;
    EXPECT_FALSE(platform::replaceFileContent(at(L"target.dat"), "new", &failure));
    EXPECT_NE(failure.reason.find("directory"), std::string::npos) << failure.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - start, held_file::kBound / 2);
    RemoveDirectoryW(at(L"target.dat").c_str());
}

}  // namespace
