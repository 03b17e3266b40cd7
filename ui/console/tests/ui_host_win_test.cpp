// UI.dll in a program started as Explorer starts a windowed one: no console and no
// standard handles. Without its window library the console face opens a console window
// of its own rather than writing to nowhere.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(UiHostWindows, WithoutStandardHandlesTheConsoleFaceOpensAConsoleOfItsOwn) {
    Sandbox sandbox("ui_host_detached");
    fs::create_directories(sandbox.root() / "launcher");
    // Refused at start-up: getObj has chosen its face, run() never waits for a key.
    ::SetEnvironmentVariableW(L"QUARN_UI_CHECK_STARTUP", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    std::wstring command = L"\"" + platform::executableDirectory() + L"\\ui_host.exe\" complete";
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                         nullptr, sandbox.root().c_str(), &startup, &process);
    ::SetEnvironmentVariableW(L"QUARN_UI_CHECK_STARTUP", nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    std::ifstream in(sandbox.root() / "launcher" / "ui.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("note: Console UI settings: no window ("), std::string::npos) << log;
    EXPECT_NE(log.find("; a console window was opened."), std::string::npos) << log;
}

}  // namespace
