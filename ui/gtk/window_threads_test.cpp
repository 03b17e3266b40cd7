// The window UI object in-process on a real display (Xvfb in the tests): calls from many
// threads while the window refreshes, the buttons, the question of message 0 from the
// main thread and from others, and calls that arrive while and after run() ends.
//
// run() owns the main thread, as in the launcher; each test's script runs on a thread of
// its own and reads or clicks widgets only through onMain(), on the GTK thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/ui_call_storm.h"
#include "ui/gtk/window_ui.h"

namespace window_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kTitle[] = "Quarn test";
constexpr char kQuestionTitle[] = "Another launcher is running";

// Runs `task` on the GTK thread and waits for it (the script threads' only way in).
// The task travels under a lock of ours, so ThreadSanitizer sees the hand-over; the idle
// source only wakes the loop. (Not g_main_context_invoke: that runs the task on the
// calling thread when no loop happens to hold the context at that moment.)
std::mutex handoverMutex;
std::deque<std::function<void()>> handover;

template <typename Result>
Result onMain(std::function<Result()> task) {
    std::promise<Result> done;
    {
        std::lock_guard lock(handoverMutex);
        handover.push_back([&] { done.set_value(task()); });
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            std::function<void()> next;
            {
                std::lock_guard lock(handoverMutex);
                next = std::move(handover.front());
                handover.pop_front();
            }
            next();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    return done.get_future().get();
}

// --- widgets, on the GTK thread ------------------------------------------------------------

GtkWidget* findWindow(const char* title) {
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(windows, i));
        g_object_unref(window);  // the list keeps it
        const char* name = gtk_window_get_title(window);
        if (name && std::string(name) == title && gtk_widget_get_visible(GTK_WIDGET(window)))
            return GTK_WIDGET(window);
    }
    return nullptr;
}

void eachWidget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        eachWidget(child, visit);
}

GtkWidget* findButton(const char* title, const std::string& label) {
    GtkWidget* found = nullptr;
    if (GtkWidget* window = findWindow(title)) {
        eachWidget(window, [&](GtkWidget* widget) {
            if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
                label == gtk_button_get_label(GTK_BUTTON(widget)))
                found = widget;
        });
    }
    return found;
}

// The text of the first label with the CSS class, or nothing.
std::optional<std::string> labelWithClass(const char* cssClass) {
    std::optional<std::string> text;
    if (GtkWidget* window = findWindow(kTitle)) {
        eachWidget(window, [&](GtkWidget* widget) {
            if (!text && GTK_IS_LABEL(widget) && gtk_widget_has_css_class(widget, cssClass))
                text = gtk_label_get_text(GTK_LABEL(widget));
        });
    }
    return text;
}

// The full log; opens "Details" (a closed expander holds its child outside the window).
std::string logText() {
    std::string text;
    if (GtkWidget* window = findWindow(kTitle)) {
        eachWidget(window, [](GtkWidget* widget) {
            if (GTK_IS_EXPANDER(widget)) gtk_expander_set_expanded(GTK_EXPANDER(widget), TRUE);
        });
        eachWidget(window, [&](GtkWidget* widget) {
            if (!GTK_IS_TEXT_VIEW(widget)) return;
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            char* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            text = all;
            g_free(all);
        });
    }
    return text;
}

// --- the script side --------------------------------------------------------------------------

// Polls `condition` on the GTK thread until it holds; false after a generous limit.
bool waitOnMain(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (onMain<bool>(condition)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool buttonEnabled(const char* title, const char* label) {
    GtkWidget* button = findButton(title, label);
    return button && gtk_widget_is_sensitive(button);
}

// A click as the player makes it: nothing happens on a button that is turned off.
void click(const char* title, const char* label) {
    onMain<bool>([=] {
        GtkWidget* button = findButton(title, label);
        if (!button || !gtk_widget_is_sensitive(button)) return false;
        g_signal_emit_by_name(button, "clicked");
        return true;
    });
}

class WindowThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { displayed_ = gtk_init_check(); }
    void SetUp() override {
        if (!displayed_) GTEST_SKIP() << "no display (run under Xvfb)";
        logPath_ = fs::temp_directory_path() / ("window_ui_" + std::to_string(::getpid()) + ".log");
        settings.logFile = logPath_.string();
    }
    void TearDown() override {
        if (script_.joinable()) script_.join();
        ui.reset();
        fs::remove(logPath_);
    }

    void create() {
        ui = std::make_unique<WindowUi>(settings, kTitle);
        ui->initialize(0, nullptr, &callbacks);
    }
    // Runs the script on its own thread and the UI's loop here until the script quits it.
    int runWith(std::function<void()> script) {
        script_ = std::thread(std::move(script));
        return ui->run();
    }
    void quit() { click(kTitle, "Quit"); }

    console_ui::UiSettings settings;
    UICallbacks callbacks;
    std::unique_ptr<WindowUi> ui;

private:
    static inline bool displayed_ = false;
    std::thread script_;
    fs::path logPath_;
};

TEST_F(WindowThreads, CallsFromManyThreadsWhileTheWindowRefreshes) {
    create();
    const int result = runWith([this] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        callFromManyThreads(*ui);
        ui->writeLogW(L"last line: 게임 เกม Über");
        ui->setItemProgress(1, 1);
        ui->setTotalProgress(1, 1);
        ui->setActionsEnabled(1);
        ui->setStatus(kUpdateComplete);
        EXPECT_TRUE(waitOnMain([] {
            return labelWithClass("quarn-status") == "The game is up to date. Ready to play." &&
                   buttonEnabled(kTitle, "Play");
        }));
        // Every line came whole and in order, none lost to the burst, the newest last.
        const std::string log = onMain<std::string>(logText);
        EXPECT_TRUE(log.ends_with("\nlast line: 게임 เกม Über"))
            << log.substr(log.size() - std::min<std::size_t>(log.size(), 200));
        std::istringstream lines(log);
        std::vector<int> next(4, 0);
        for (std::string line; std::getline(lines, line);) {
            int worker = 0, number = 0;
            if (std::sscanf(line.c_str(), "worker %d line %d", &worker, &number) != 2) continue;
            ASSERT_TRUE(worker >= 0 && worker < 4) << line;
            EXPECT_EQ(number, next[worker]) << line;
            next[worker] = number + 1;
        }
        EXPECT_EQ(next, std::vector<int>(4, 400));
        quit();
    });
    EXPECT_EQ(result, 0);
}

// The first widget of the main window that `is` accepts, or null.
GtkWidget* findWidget(const std::function<bool(GtkWidget*)>& is) {
    GtkWidget* found = nullptr;
    if (GtkWidget* window = findWindow(kTitle))
        eachWidget(window, [&](GtkWidget* widget) {
            if (!found && is(widget)) found = widget;
        });
    return found;
}

// The log pane: the child of "Details", held outside the window while it is closed.
GtkWidget* logPane() {
    GtkWidget* details = findWidget([](GtkWidget* w) { return GTK_IS_EXPANDER(w); });
    return details ? gtk_expander_get_child(GTK_EXPANDER(details)) : nullptr;
}

GtkAdjustment* logScroll() {
    GtkWidget* scroller = logPane();
    return scroller ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)) : nullptr;
}

// The log pane shows its last line (and has more than fits).
bool logAtEnd() {
    GtkAdjustment* scroll = logScroll();
    if (!scroll) return false;
    const double page = gtk_adjustment_get_page_size(scroll);
    const double upper = gtk_adjustment_get_upper(scroll);
    return page > 0 && upper > page && gtk_adjustment_get_value(scroll) + page >= upper - 1;
}

bool logHolds(const std::string& line) {
    GtkWidget* pane = logPane();
    GtkWidget* view = pane ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(pane)) : nullptr;
    if (!view) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    const bool holds = std::string(all).ends_with(line);
    g_free(all);
    return holds;
}

// Where the log pane stands, for a failure's message.
std::string where() {
    return onMain<std::string>([] {
        GtkAdjustment* scroll = logScroll();
        return "at " + std::to_string(gtk_adjustment_get_value(scroll)) + ", page " +
               std::to_string(gtk_adjustment_get_page_size(scroll)) + ", end " +
               std::to_string(gtk_adjustment_get_upper(scroll));
    });
}

void setDetails(bool open) {
    onMain<bool>([open] {
        GtkWidget* details = findWidget([](GtkWidget* w) { return GTK_IS_EXPANDER(w); });
        gtk_expander_set_expanded(GTK_EXPANDER(details), open);
        return true;
    });
}

TEST_F(WindowThreads, DetailsOpensAtTheNewestLineFollowsUnlessScrolledUpAndGivesItsRoomBack) {
    create();
    const int result = runWith([this] {
        int next = 0;
        const auto writeLines = [&](int count) {
            for (int i = 0; i < count; ++i) ui->writeLog("line " + std::to_string(next++));
            const std::string last = "line " + std::to_string(next - 1);
            return waitOnMain([last] { return logHolds(last); });
        };
        const auto windowHeight = [] {
            return onMain<int>([] { return gtk_widget_get_height(findWindow(kTitle)); });
        };
        ASSERT_TRUE(waitOnMain([] { return findWindow(kTitle) && logScroll(); }));
        ASSERT_TRUE(waitOnMain([] { return gtk_widget_get_height(findWindow(kTitle)) > 0; }));
        const int closedHeight = windowHeight();
        ASSERT_TRUE(writeLines(300));

        setDetails(true);
        EXPECT_TRUE(waitOnMain(logAtEnd)) << "Details did not open at the newest line: " << where();
        EXPECT_GT(windowHeight(), closedHeight);
        ASSERT_TRUE(writeLines(50));
        EXPECT_TRUE(waitOnMain(logAtEnd)) << "new lines were not followed: " << where();

        // A player reading further up keeps the place.
        onMain<bool>([] {
            gtk_adjustment_set_value(logScroll(), 0);
            return true;
        });
        ASSERT_TRUE(writeLines(50));
        std::this_thread::sleep_for(300ms);  // a few refreshes
        EXPECT_EQ(onMain<double>([] { return gtk_adjustment_get_value(logScroll()); }), 0.0);

        // Back at the end, the pane follows again.
        onMain<bool>([] {
            GtkAdjustment* scroll = logScroll();
            gtk_adjustment_set_value(scroll, gtk_adjustment_get_upper(scroll));
            return true;
        });
        ASSERT_TRUE(waitOnMain(logAtEnd));
        ASSERT_TRUE(writeLines(50));
        EXPECT_TRUE(waitOnMain(logAtEnd)) << where();

        setDetails(false);
        EXPECT_TRUE(waitOnMain([closedHeight] {
            return gtk_widget_get_height(findWindow(kTitle)) == closedHeight;
        })) << "the window kept the pane's room: "
            << windowHeight() << " against " << closedHeight;
        quit();
    });
    EXPECT_EQ(result, 0);
}

TEST_F(WindowThreads, ButtonsActOnlyWhileActionsAreEnabled) {
    std::atomic<int> checks{0};
    std::atomic<int> starts{0};
    callbacks.onFileCheck = [&] { ++checks; };
    callbacks.onStartGame = [&] { ++starts; };
    create();
    const int result = runWith([&] {
        ASSERT_TRUE(waitOnMain([] { return findButton(kTitle, "Play") != nullptr; }));
        click(kTitle, "Play");
        click(kTitle, "Check files");
        ui->setActionsEnabled(1);
        ASSERT_TRUE(waitOnMain([] { return buttonEnabled(kTitle, "Check files"); }));
        click(kTitle, "Check files");
        ui->setActionsEnabled(1);
        click(kTitle, "Play");
        // Turned off by the launcher an instant before the click lands, before the window
        // shows it: the click still does nothing.
        ui->setActionsEnabled(0);
        onMain<bool>([] {
            g_signal_emit_by_name(findButton(kTitle, "Play"), "clicked");
            return true;
        });
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(starts.load(), 1);
}

// A launcher's side of the controls: records each call and its thread, and tells the new
// state back at once from the caller's thread, as the launcher does.
struct FakeLauncher {
    QuarnLauncherControls table{};
    const QuarnUiControls* ui = nullptr;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;

    FakeLauncher() {
        table = {sizeof table, QUARN_CONTROLS_VERSION, this, &pause, &resume, &limit, &retry};
    }
    static FakeLauncher& of(void* context) { return *static_cast<FakeLauncher*>(context); }
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
    }
    void tell(std::uint32_t flags, std::uint64_t limit = 0) const {
        const QuarnControlState state{sizeof state, flags, limit, 0};
        ui->showState(ui->context, &state);
    }
    static void QUARN_CDECL pause(void* c) {
        of(c).record("pause");
        of(c).tell(QUARN_STATE_UPDATING | QUARN_STATE_PAUSED);
    }
    static void QUARN_CDECL resume(void* c) {
        of(c).record("resume");
        of(c).tell(QUARN_STATE_UPDATING);
    }
    static void QUARN_CDECL limit(void* c, std::uint64_t down, std::uint64_t up) {
        of(c).record("limit " + std::to_string(down) + " " + std::to_string(up));
        of(c).tell(QUARN_STATE_CAN_RETRY, down);
    }
    static std::int32_t QUARN_CDECL retry(void* c) {
        of(c).record("retry");
        of(c).tell(QUARN_STATE_UPDATING);
        return 1;
    }
};

// A button of the main window that is shown now, by its label.
bool buttonShown(const std::string& label) {
    GtkWidget* button = findButton(kTitle, label);
    return button && gtk_widget_get_visible(button);
}

TEST_F(WindowThreads, LauncherControlsFromManyThreadsAndButtonsThatCallBackOnTheMainThread) {
    FakeLauncher launcher;
    create();
    launcher.ui = ui->connectControls(&launcher.table);
    ASSERT_NE(launcher.ui, nullptr);
    const std::thread::id mainThread = std::this_thread::get_id();
    const int result = runWith([&] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        // The state and the plan from several threads at once, while the window refreshes.
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&, w] {
                const QuarnPlanStep steps[] = {{1, 0, 20u << 20}, {2, 0, 4u << 20}};
                const QuarnPlan plan{sizeof plan, QUARN_PLAN_SIZES_STATED, 2, 0, steps, 24u << 20};
                for (int i = 0; i < 300; ++i) {
                    launcher.tell(
                        i % 2 ? QUARN_STATE_UPDATING | QUARN_STATE_PAUSED : QUARN_STATE_UPDATING,
                        static_cast<std::uint64_t>(w) << 20);
                    launcher.ui->showPlan(launcher.ui->context, &plan);
                    ui->setTotalProgress(i, 300);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        launcher.tell(QUARN_STATE_UPDATING);
        ASSERT_TRUE(waitOnMain([] { return buttonShown("Pause") && !buttonShown("Try again"); }));

        click(kTitle, "Pause");
        ASSERT_TRUE(waitOnMain([] { return buttonShown("Resume"); }));
        click(kTitle, "Resume");
        ASSERT_TRUE(waitOnMain([] { return buttonShown("Pause"); }));
        // A listed limit chosen in the popover.
        onMain<bool>([] {
            GtkWidget* choice = findButton(kTitle, "2 MiB/s");
            if (choice) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(choice), TRUE);
            return choice != nullptr;
        });
        // The launcher's answer: the limit, and a failed run (its limit() says so).
        ASSERT_TRUE(waitOnMain([] {
            return buttonShown("Speed limit: 2.0 MiB/s") && buttonShown("Try again") &&
                   !buttonShown("Pause");
        }));
        // A figure of the player's own, set by Enter in its field.
        onMain<bool>([] {
            GtkWidget* field = findWidget([](GtkWidget* w) { return GTK_IS_SPIN_BUTTON(w); });
            if (!field) return false;
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(field), 4.5);
            g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(field)), "activate");
            return true;
        });
        ASSERT_TRUE(waitOnMain([] { return buttonShown("Speed limit: 4.5 MiB/s"); }));
        click(kTitle, "Try again");
        ASSERT_TRUE(waitOnMain([] { return buttonShown("Pause") && !buttonShown("Try again"); }));
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"pause", "resume", "limit 2097152 0",
                                                        "limit 4718592 0", "retry"}));
    for (const std::thread::id thread : launcher.threads) EXPECT_EQ(thread, mainThread);
}

TEST_F(WindowThreads, WithoutTheLaunchersControlsNoneIsShown) {
    FakeLauncher old;
    old.table.version = 0;
    create();
    EXPECT_EQ(ui->connectControls(&old.table), nullptr);
    const int result = runWith([&] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        ui->setStatus(kDownloading);
        ui->setStatus(kUpdateError);
        ASSERT_TRUE(waitOnMain([] {
            return labelWithClass("quarn-status").value_or("").starts_with("The update failed");
        }));
        EXPECT_FALSE(onMain<bool>([] {
            return buttonShown("Pause") || buttonShown("Try again") ||
                   buttonShown("Speed limit: none");
        }));
        quit();
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(old.calls.empty());
}

TEST_F(WindowThreads, MessageZeroIsAnsweredInTheWindow) {
    create();
    std::promise<int> second;
    const int result = runWith([&] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        // From another thread while run() goes on: the answer returns to that thread.
        auto asked = std::async(std::launch::async,
                                [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitOnMain([] { return buttonEnabled(kQuestionTitle, "No"); }));
        click(kQuestionTitle, "No");
        second.set_value(asked.get());
        // Asked again and left open when the window goes: the answer is No.
        auto left = std::async(std::launch::async,
                               [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitOnMain([] { return findWindow(kQuestionTitle) != nullptr; }));
        onMain<bool>([] { return gtk_window_close(GTK_WINDOW(findWindow(kTitle))), true; });
        EXPECT_EQ(left.get(), 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second.get_future().get(), 0);
}

TEST_F(WindowThreads, QuestionBeforeRunOnTheMainThreadReturnsTheAnswer) {
    create();
    std::thread script([] {
        ASSERT_TRUE(waitOnMain([] { return buttonEnabled(kQuestionTitle, "Yes"); }));
        click(kQuestionTitle, "Yes");
    });
    EXPECT_EQ(ui->showMessage(kMessageOtherUpdaterRunning), kAnswerYes);
    script.join();
    const int result = runWith([this] { quit(); });
    EXPECT_EQ(result, 0);
}

TEST_F(WindowThreads, SignalEndsRunWithItsNumber) {
    create();
    const int result = runWith([this] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        ASSERT_TRUE(waitOnMain([] { return findWindow(kTitle) != nullptr; }));
        ::kill(::getpid(), SIGTERM);
    });
    EXPECT_EQ(result, 128 + SIGTERM);
}

TEST_F(WindowThreads, CallsWhileAndAfterRunEndsAreHarmless) {
    create();
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                ui->writeLog("worker " + std::to_string(t) + " line " + std::to_string(i));
                ui->setItemProgress(i, 1000);
                ui->setStatus(kDownloading);
                std::this_thread::sleep_for(100us);
            }
        });
    }
    const int result = runWith([this] {
        awaitOrEnd([&] { return ui->isReady(); }, 30s, "the UI never became ready");
        std::this_thread::sleep_for(200ms);
        quit();
    });
    EXPECT_EQ(result, 0);
    // The launcher shuts down: its threads still report, and a question gets No at once.
    EXPECT_EQ(ui->showMessage(kMessageOtherUpdaterRunning), 0);
    std::this_thread::sleep_for(100ms);
    stop.store(true);
    for (auto& worker : workers) worker.join();
}

}  // namespace
}  // namespace window_ui
