// The player's window: status, activity, the two progress bars, an error banner, the
// buttons and a log that "Details" shows. Plain Win32 controls (common controls 6)
// filled from a snapshot; it knows nothing of the launcher.
//
// Threads: every member runs on the thread that created the window, the one whose
// message loop serves it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/win32/question_window.h"

namespace window_ui {

// What the window shows, taken in one go from the UI's state (UTF-8).
struct WindowView {
    std::string status;  // a sentence
    bool statusIsError = false;
    std::string activity;  // step, sizes, speed, time left; or "Reason: ..."
    double itemFraction = 0.0;
    std::string itemText;  // "This step: 45 %"
    double totalFraction = 0.0;
    std::string totalText;
    bool actionsEnabled = false;
    std::vector<std::string> newLogLines;  // full-log lines not handed over before
    // The launcher's controls, each shown only while it can act.
    std::string plan;  // "2 steps, 24.0 MiB"; empty without a plan
    bool showPause = false;
    bool paused = false;
    bool showRetry = false;
    bool showLimit = false;
    std::int64_t downloadLimit = 0;  // bytes per second; 0: none
};

struct WindowActions {
    std::function<void()> checkFiles;
    std::function<void()> play;
    std::function<void()> quit;  // the Quit button, Ctrl+Q or closing the window
    // Every other message of the window (the UI's own posted messages and timers);
    // true when it was handled.
    std::function<bool(UINT, WPARAM)> other;
    std::function<void()> pauseOrResume;
    std::function<void()> tryAgain;
    std::function<void(std::int64_t)> setSpeedLimit;  // bytes per second; 0: none
};

class LauncherWindow {
public:
    // Nothing when the window cannot be made (no desktop to show it on).
    static std::unique_ptr<LauncherWindow> create(const std::wstring& title, WindowActions actions);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    HWND handle() const { return window_; }
    void present();
    void show(const WindowView& view);
    // A modal Yes/No question over the window; `answered` gets true for Yes, false for
    // No, Esc, Enter (No is the default) or the question closed. Ends an open question
    // first (as No).
    void ask(const std::wstring& title, const std::wstring& text,
             std::function<void(bool)> answered);
    // Ends an open question as No (the window is going away).
    void dismissQuestion();
    // Keyboard handling of the message loop (Tab, Enter, Esc, Ctrl+Q): true when the
    // message was used up.
    bool preTranslate(MSG& message);

    static constexpr std::size_t kLogLinesShown = 2000;

private:
    LauncherWindow(WindowActions actions, HINSTANCE module);
    bool build(const std::wstring& title);
    void makeFonts();
    void layout();
    void showNewestLogLine();
    void appendLog(const std::vector<std::string>& lines);
    void setText(int id, const std::wstring& text);
    void showControls(const WindowView& view);
    void showLimit(std::int64_t limit);
    void writeLimit(std::int64_t limit);
    bool editingLimit() const;
    void applyTypedLimit();
    QuestionLook questionLook() const;
    bool questionOpen() const { return question_ && question_->open(); }
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HWND control(int id) const { return ::GetDlgItem(window_, id); }

    WindowActions actions_;
    HINSTANCE module_;
    HANDLE activation_ = INVALID_HANDLE_VALUE;  // common controls 6 for our controls
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT statusFont_ = nullptr;
    HFONT logFont_ = nullptr;
    HBRUSH bannerBrush_ = nullptr;
    bool error_ = false;
    bool detailsShown_ = false;
    bool controlsRow_ = false;  // a control of the launcher is shown
    bool pauseShown_ = false;
    bool retryShown_ = false;
    bool limitShown_ = false;
    std::int64_t limitInForce_ = -1;
    int statusLines_ = 1;  // the rows' heights in lines
    int detailLines_ = 1;
    std::deque<std::size_t> logLengths_;  // UTF-16 units of each line shown, with its line end
    std::unique_ptr<QuestionWindow> question_;
};

}  // namespace window_ui
