// The player's window: status, activity, the two progress bars, an error banner, the
// buttons and a collapsed pane with the full log. Plain GTK widgets filled from a
// snapshot; it knows nothing of the launcher.
//
// Threads: every member runs on the GTK main-loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace window_ui {

// What the window shows, taken in one go from the UI's state.
struct WindowView {
    std::string status;  // a sentence
    bool statusIsError = false;
    std::string activity;  // step, sizes, speed, time left; or "Reason: ..."
    double itemFraction = 0.0;
    std::string itemText;  // "45 %"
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
    std::function<void()> pauseOrResume;
    std::function<void()> tryAgain;
    std::function<void(std::int64_t)> setSpeedLimit;  // bytes per second; 0: none
};

class LauncherWindow {
public:
    LauncherWindow(const std::string& title, WindowActions actions);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    void present();
    void show(const WindowView& view);
    // A modal Yes/No question over the window; `answered` gets true for Yes, false for
    // No, Esc or the question's window closed. Closes an open question first (as No).
    void ask(const std::string& title, const std::string& text, std::function<void(bool)> answered);
    // Ends an open question as No (the window is going away).
    void dismissQuestion();

    static constexpr std::size_t kLogLinesShown = 2000;

private:
    static void onButton(GtkButton* button, gpointer self);
    static gboolean onCloseRequest(GtkWindow* window, gpointer self);
    static void onAnswer(GtkButton* button, gpointer self);
    static gboolean onQuestionClosed(GtkWindow* window, gpointer self);
    static void onLimitChosen(GtkToggleButton* choice, gpointer self);
    static void onCustomLimit(GtkWidget* widget, gpointer self);
    void buildLimitPopover();
    void showLimit(std::int64_t limit);
    static void onDetailsToggled(GObject* expander, GParamSpec* property, gpointer self);
    static void onLogScrolled(GtkAdjustment* scroll, gpointer self);
    static void onLogResized(GtkAdjustment* scroll, gpointer self);
    void appendLog(const std::vector<std::string>& lines);
    bool logAtEnd() const;
    void scrollLogToEnd();
    void finishQuestion(bool yes);

    WindowActions actions_;
    GtkWidget* window_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* activity_ = nullptr;
    GtkWidget* banner_ = nullptr;
    GtkWidget* bannerText_ = nullptr;
    GtkWidget* itemBar_ = nullptr;
    GtkWidget* totalBar_ = nullptr;
    GtkWidget* checkButton_ = nullptr;
    GtkWidget* playButton_ = nullptr;
    GtkWidget* quitButton_ = nullptr;
    GtkWidget* pauseButton_ = nullptr;
    GtkWidget* retryButton_ = nullptr;
    GtkWidget* limitButton_ = nullptr;  // opens the limit's popover
    GtkWidget* limitPopover_ = nullptr;
    std::vector<GtkWidget*> limitChoices_;  // in kSpeedLimitChoices' order
    GtkWidget* customChoice_ = nullptr;
    GtkWidget* customLimit_ = nullptr;  // MiB/s
    std::int64_t limitShown_ = -1;
    std::string planShown_;
    bool settingChoices_ = false;  // the choices are set to the launcher's limit, not clicked
    GtkWidget* logView_ = nullptr;
    GtkWidget* logScroller_ = nullptr;
    bool followLog_ = true;  // the pane shows the newest line; false once scrolled up
    double logScrolledTo_ = 0.0;
    int heightBeforeDetails_ = 0;
    std::size_t logLineCount_ = 0;
    GtkWidget* question_ = nullptr;
    GtkWidget* yesButton_ = nullptr;
    std::function<void(bool)> answered_;
};

}  // namespace window_ui
