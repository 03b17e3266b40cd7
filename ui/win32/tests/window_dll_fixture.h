// What the tests of UIWindow.dll share: the window read and clicked from a script
// thread through messages, as another program (a screen reader, say) would, and a
// fixture that loads the library as UI.dll does, in an installation of its own.
//
// run() owns the main thread, as in the launcher; each test's script runs on a thread of
// its own, on the tests' own Wine desktop.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "contracts/launcher_ui_interface.h"
#include "ui/win32/window_controls.h"

namespace window_dll_test {

namespace fs = std::filesystem;
namespace ids = window_ui::controls;
using namespace std::chrono_literals;

// --- the window, read from a script thread ------------------------------------------------

HWND mainWindow();
HWND question();
// Every message goes with a time limit: a window thread that hangs fails the test
// rather than the whole run.
LRESULT sendTo(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
std::wstring textOf(HWND window);
std::wstring textOf(int id);  // of the main window's control
HWND controlOf(HWND top, int id);
// A button of `top` by its text, as a screen reader finds it.
HWND button(HWND top, const wchar_t* label);
bool enabled(HWND window);
bool shown(int id);
int barPosition(int id);
// A click as the player makes it: nothing happens on a button that is turned off.
void click(HWND top, const wchar_t* label);
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s);
// The window's client area as a 24-bit BMP file (the README's picture).
void saveShot(HWND window, const fs::path& path);

// Wine gives a desktop the X display of the first program that shows a window on it, and
// keeps that while the program runs. The tests have a desktop of their own, so that no
// other Wine program of the run (one without a display, say) decides theirs, and the end
// of their Xvfb ends no one else's windows. Every thread that looks for windows uses it.
void useTestDesktop();
std::thread onTestDesktop(std::function<void()> script);

// --- the library ----------------------------------------------------------------------------

using Factory = launcherUIInterface* (*)();
Factory windowFactory();

class WindowDll : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path installation() const { return installation_; }
    void create();
    // Runs the script on its own thread and the UI's loop here until the script ends it.
    int runWith(std::function<void()> script);
    void waitUntilReady();
    static void quit() { click(mainWindow(), L"Quit"); }
    std::string logFile() const;

    UICallbacks callbacks;
    std::unique_ptr<launcherUIInterface> ui;

private:
    std::thread script_;
    fs::path installation_;
    wchar_t previous_[MAX_PATH] = {};
};

}  // namespace window_dll_test
