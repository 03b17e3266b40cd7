// Starts a program the way Explorer starts a windowed one, or from a console of its own,
// and reports what the program showed, for the tests of launcher.exe as players start it.
//
//   windowed_start.exe [--console] [--answer-box] [--close-window] [--quit-console]
//                      [--desktop NAME] [--limit SECONDS] PROGRAM [ARGUMENTS...]
//   windowed_start.exe --desktop NAME --hold SECONDS    keeps that desktop up; says "ready"
//
// The program runs on a desktop of this helper's own (Wine gives a desktop the X display
// of the first program that shows a window there), with no standard handles and, without
// --console, no console to attach to. With --console the helper opens a console first,
// and the program is started from it as from cmd. Lines on standard output, UTF-8:
//   box TITLE<tab>TEXT      a message box of the program (--answer-box presses its button)
//   window TITLE            a top-level window of the program
//   console yes|no          whether the program has a console, asked once its window is
//                           shown (--close-window then closes that window)
//   console yes             --quit-console: the program has a console (without a window
//   quit pressed            it opened its own), which then took a "q" key
//   screen LINE             with --console: each non-blank line the console shows at the end
//   exit CODE               the program's exit code, as a signed number
//   timeout                 the program still ran after the limit (default 60 s) and was
//                           ended; the helper exits 3
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Options {
    bool console = false;
    bool answerBox = false;
    bool closeWindow = false;
    bool quitConsole = false;
    DWORD limitMs = 60000;
    std::wstring desktop;  // --desktop NAME: that desktop, made if it does not exist
    DWORD holdMs = 0;      // --hold SECONDS: only keep the desktop up that long
    std::wstring commandLine;
};

HANDLE report = INVALID_HANDLE_VALUE;  // the caller's standard output

void say(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(report, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    for (wchar_t c : argument) out += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    return out + L"\"";
}

bool parse(Options& options) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    int i = 1;
    for (; i < count && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
        const std::wstring flag = argv[i];
        if (flag == L"--console") {
            options.console = true;
        } else if (flag == L"--answer-box") {
            options.answerBox = true;
        } else if (flag == L"--close-window") {
            options.closeWindow = true;
        } else if (flag == L"--quit-console") {
            options.quitConsole = true;
        } else if (flag == L"--desktop" && i + 1 < count) {
            options.desktop = argv[++i];
        } else if (flag == L"--hold" && i + 1 < count) {
            options.holdMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10) * 1000);
        } else if (flag == L"--limit" && i + 1 < count) {
            options.limitMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10) * 1000);
        } else {
            return false;
        }
    }
    for (int first = i; i < count; ++i)
        options.commandLine += (i == first ? L"" : L" ") + quoted(argv[i]);
    LocalFree(argv);
    return !options.commandLine.empty() || (options.holdMs > 0 && !options.desktop.empty());
}

// A window's text, asked with a time-out: a program that hangs must not hang the helper.
std::wstring textOf(HWND window) {
    wchar_t text[2048] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &copied))
        return {};
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

BOOL CALLBACK takeStaticText(HWND child, LPARAM data) {
    auto* text = reinterpret_cast<std::wstring*>(data);
    if (_wcsicmp(classOf(child).c_str(), L"Static") != 0 || textOf(child).empty()) return TRUE;
    *text = textOf(child);
    return FALSE;
}

// The message text of a box: its static control that holds text (the icon's has none).
std::wstring boxText(HWND box) {
    std::wstring found;
    EnumChildWindows(box, takeStaticText, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK takeWindowOf(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> windowsOf(HDESK desktop, DWORD processId) {
    WindowSearch search{processId, {}};
    EnumDesktopWindows(desktop, takeWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Presses "q" on the console of `processId`, as the player quits the console's screen.
bool pressQuitOn(DWORD processId) {
    FreeConsole();
    if (!AttachConsole(processId)) return false;
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = 'Q';
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'q';
    }
    DWORD written = 0;
    const bool pressed =
        input != INVALID_HANDLE_VALUE && WriteConsoleInputW(input, keys, 2, &written);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    FreeConsole();
    return pressed;
}

// Whether `processId` has a console: only then can another process attach to it.
bool hasConsole(DWORD processId) {
    FreeConsole();
    const bool attached = AttachConsole(processId) != 0;
    if (attached) FreeConsole();
    return attached;
}

void reportScreen() {
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        say(L"screen (unreadable)");
        return;
    }
    const SHORT width = info.dwSize.X;
    std::wstring row(static_cast<std::size_t>(width), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(width), COORD{0, y},
                                    &read);
        std::wstring line = row.substr(0, read);
        while (!line.empty() && line.back() == L' ') line.pop_back();
        if (!line.empty()) say(L"screen " + line);
    }
    CloseHandle(screen);
}

}  // namespace

int wmain() {
    report = GetStdHandle(STD_OUTPUT_HANDLE);
    Options options;
    if (!parse(options)) {
        say(L"usage: windowed_start.exe [--console] [--answer-box] [--close-window] "
            L"[--limit SECONDS] PROGRAM [ARGUMENTS...]");
        return 2;
    }
    FreeConsole();
    if (options.console && !AllocConsole()) {
        say(L"no console could be opened");
        return 2;
    }
    // One desktop for a whole test: Wine starts a desktop's own process when the desktop is
    // first used, which is slow to come up, and a fresh desktop for every start now and
    // then gave a program no window at all.
    const std::wstring desktopName = options.desktop.empty()
                                         ? L"quarn-start-" + std::to_wstring(GetCurrentProcessId())
                                         : options.desktop;
    HDESK desktop = CreateDesktopW(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop) {
        say(L"no desktop");
        return 2;
    }
    // Windows of that desktop are seen from a thread on it.
    if (!SetThreadDesktop(desktop)) {
        say(L"desktop not entered");
        return 2;
    }
    // A window of this helper's own first: Wine gives the desktop the X display of the
    // first program that shows a window on it, and the program may come up without one.
    HWND own = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 0, 0,
                               1, 1, nullptr, nullptr, nullptr, nullptr);
    if (own) ShowWindow(own, SW_SHOWNOACTIVATE);
    if (options.holdMs > 0) {
        say(own ? L"ready" : L"no window");
        // Until the caller ends the helper, or the time is up.
        const ULONGLONG holdUntil = GetTickCount64() + options.holdMs;
        MSG message;
        while (GetTickCount64() < holdUntil) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            Sleep(50);
        }
        return 0;
    }
    std::wstring fullDesktop = L"WinSta0\\" + desktopName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = fullDesktop.data();
    // No standard handles, as Explorer starts a windowed program (Wine would otherwise
    // hand over this helper's own).
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION child{};
    std::wstring commandLine = options.commandLine;
    // No handles inherited: the program gets no standard handles, as from Explorer.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        say(L"not started: error " + std::to_wstring(GetLastError()));
        return 2;
    }
    CloseHandle(child.hThread);

    const ULONGLONG until = GetTickCount64() + options.limitMs;
    bool windowSeen = false;
    bool quitPressed = false;
    const ULONGLONG quitAt = GetTickCount64() + 3000;  // once its screen is drawn
    std::vector<HWND> boxesSeen;
    while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
        if (GetTickCount64() > until) {
            TerminateProcess(child.hProcess, 1);
            WaitForSingleObject(child.hProcess, 5000);
            say(L"timeout");
            return 3;
        }
        if (options.quitConsole && !quitPressed && GetTickCount64() > quitAt &&
            hasConsole(child.dwProcessId)) {
            quitPressed = true;
            say(L"console yes");
            say(pressQuitOn(child.dwProcessId) ? L"quit pressed" : L"quit not pressed");
        }
        for (HWND window : windowsOf(desktop, child.dwProcessId)) {
            if (classOf(window) == L"#32770") {
                bool known = false;
                for (HWND seen : boxesSeen) known = known || seen == window;
                if (known) continue;
                const std::wstring text = boxText(window);
                if (text.empty()) continue;  // not filled in yet
                boxesSeen.push_back(window);
                say(L"box " + textOf(window) + L"\t" + text);
                if (options.answerBox) PostMessageW(window, WM_COMMAND, IDOK, 0);
            } else if (!windowSeen) {
                windowSeen = true;
                say(L"window " + textOf(window));
                if (!options.closeWindow) continue;
                if (!options.console)
                    say(hasConsole(child.dwProcessId) ? L"console yes" : L"console no");
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    if (options.console) reportScreen();
    say(L"exit " + std::to_wstring(static_cast<int>(code)));
    CloseDesktop(desktop);
    return 0;
}
