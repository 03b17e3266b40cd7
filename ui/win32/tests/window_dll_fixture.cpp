/*
 * Drives the launcher's window from outside, by window class, control id and button caption, and
 * gives each test a folder and UI object of its own. SetUp moves to the test desktop and into that
 * folder, create() makes the UI, and runWith() starts the script thread and then blocks in run().
 * The script reads and clicks through window messages, and TearDown joins it. Lookups by class see
 * just the calling thread's desktop, so useTestDesktop() has to come before them on each thread.
 */
#include "ui/win32/tests/window_dll_fixture.h"

// After windows.h.
#include <commctrl.h>

#include <fstream>
#include <sstream>

namespace window_dll_test {

namespace {

// A window that exists but is still hidden counts as absent, so waiting for one also waits until
// it is shown.
HWND shownWindow(const wchar_t* windowClass) {
    HWND window = ::FindWindowW(windowClass, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

}  // namespace

HWND mainWindow() {
    return shownWindow(ids::kWindowClass);
}
HWND question() {
    return shownWindow(ids::kQuestionClass);
}

LRESULT sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // Callers cannot tell a timeout from a real result of 0.
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

std::wstring textOf(HWND window) {
    if (!window) return L"(no window)";
    // One place more for the terminator WM_GETTEXT writes: "Play" asks for 5 and gets 4 back,
    // which the resize keeps. A window that does not reply in time gives an empty text, not the
    // marker above.
    std::wstring text(static_cast<std::size_t>(sendTo(window, WM_GETTEXTLENGTH)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        sendTo(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

HWND controlOf(HWND top, int id) {
    return top ? ::GetDlgItem(top, id) : nullptr;
}
std::wstring textOf(int id) {
    return textOf(controlOf(mainWindow(), id));
}

namespace {

// A child of `top` by its class and text, as a screen reader finds it.
HWND findChild(HWND top, const wchar_t* windowClass, const std::wstring& text) {
    struct Search {
        const wchar_t* windowClass;
        const std::wstring& text;
        HWND found = nullptr;
    } search{windowClass, text};
    if (!top) return nullptr;
    struct Visit {
        static BOOL CALLBACK each(HWND child, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            // The class is compared first, so that text is requested just from children of the
            // right class. TRUE moves on to the next child; FALSE below ends the search at the
            // first match.
            if (::lstrcmpiW(name, s->windowClass) != 0 || textOf(child) != s->text) return TRUE;
            s->found = child;
            return FALSE;
        }
    };
    ::EnumChildWindows(top, &Visit::each, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
}  // namespace

HWND button(HWND top, const wchar_t* label) {
    return findChild(top, L"Button", label);
}

// Looks at the window's own state: a button still counts as enabled while a modal question
// disables its parent.
bool enabled(HWND window) {
    return window && ::IsWindowEnabled(window);
}
// Also false while the main window itself is hidden, or when the control is not found.
bool shown(int id) {
    return ::IsWindowVisible(controlOf(mainWindow(), id)) != FALSE;
}
int barPosition(int id) {
    return static_cast<int>(sendTo(controlOf(mainWindow(), id), PBM_GETPOS));
}

void click(HWND top, const wchar_t* label) {
    HWND target = button(top, label);
    // Sent, not posted: the click has been handled when this returns, unless sendTo's time limit
    // ran out.
    if (enabled(target)) sendTo(target, BM_CLICK);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void saveShot(HWND window, const fs::path& path) {
    RECT area{};
    ::GetClientRect(window, &area);
    const int width = area.right, height = area.bottom;
    HDC source = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    // A positive height stores the rows bottom-up, as BMP files usually do, so the pixels can be
    // written out unchanged.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // GDI may batch the copy, hence the flush below before these pixels are read directly.
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ::GdiFlush();
    // Rows are padded to a multiple of 4 bytes: a width of 101 has 303 bytes of pixels and takes
    // 304.
    const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    header.bfSize = header.bfOffBits + imageBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageBytes);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
}

void useTestDesktop() {
    // Made once per process and shared by its threads; the process id in the name separates test
    // programs that run side by side.
    static HDESK desktop =
        ::CreateDesktopW((L"quarn-window-test-" + std::to_wstring(::GetCurrentProcessId())).c_str(),
                         nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr);
    // Windows refuses this once the thread has windows or hooks, so it must come before them.
    ASSERT_TRUE(::SetThreadDesktop(desktop));
}

std::thread onTestDesktop(std::function<void()> script) {
    return std::thread([script = std::move(script)] {
        useTestDesktop();
        script();
    });
}

// --- the library ----------------------------------------------------------------------------

Factory windowFactory() {
    // Loaded on the first call and kept loaded for later tests. A missing library and a missing
    // export both give null.
    static HMODULE library = ::LoadLibraryW(L"UIWindow.dll");
    return library ? reinterpret_cast<Factory>(
                         reinterpret_cast<void*>(::GetProcAddress(library, "quarnCreateWindowUi")))
                   : nullptr;
}

// --- the fixture ----------------------------------------------------------------------------

void WindowDll::SetUp() {
    useTestDesktop();
    ASSERT_NE(windowFactory(), nullptr) << "UIWindow.dll or its export is missing";
    // An installation under a name no code page but UTF-8 holds: the UI's log file
    // lands in its launcher/ folder.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    installation_ = fs::path(temp) / (L"quarn window \u00fc \uac8c\uc784 " +
                                      std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(installation_ / L"launcher");
    ::GetCurrentDirectoryW(MAX_PATH, previous_);
    ASSERT_TRUE(::SetCurrentDirectoryW(installation_.c_str()));
}

void WindowDll::TearDown() {
    // The script may still be calling ui after run() returned, so it ends before ui goes. The
    // current directory is left before the folder is removed, since Windows does not delete one
    // that a process is working in.
    if (script_.joinable()) script_.join();
    ui.reset();
    ::SetCurrentDirectoryW(previous_);
    std::error_code ignored;
    fs::remove_all(installation_, ignored);
}

void WindowDll::create() {
    ui.reset(windowFactory()());
    ASSERT_NE(ui, nullptr) << "no window (no display?)";
    // Tests that need callbacks fill them in before create(), as their address is handed over
    // here.
    ui->initialize(0, nullptr, &callbacks);
}

// Once per test: assigning to script_ while it still holds an unjoined thread would terminate the
// program.
int WindowDll::runWith(std::function<void()> script) {
    script_ = onTestDesktop([script = std::move(script)] {
        script();
        // A script that stopped at a failed assertion did not quit: the window is closed
        // for it, so that run() returns and the failure is reported.
        if (HWND window = mainWindow()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    return ui->run();
}

void WindowDll::waitUntilReady() {
    while (!ui->isReady()) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(waitFor([] { return mainWindow() != nullptr; }));
}

// Raw UTF-8 bytes with line ends as written; empty when the file cannot be opened.
std::string WindowDll::logFile() const {
    std::ifstream in(installation_ / L"launcher" / L"ui.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace window_dll_test
