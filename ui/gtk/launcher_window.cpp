#include "ui/gtk/launcher_window.h"

#include <cmath>
#include <utility>

#include "ui/console/launcher_controls.h"
#include "ui/console/progress_text.h"

namespace window_ui {

namespace {

// Colours come from the theme (light or dark); only the banner's tint is ours.
constexpr char kStyle[] =
    // The text keeps the theme's own colour: red on a dark background reads poorly.
    ".quarn-banner { background-color: alpha(@error_color, 0.2); border-left: 4px solid"
    " @error_color; border-radius: 6px; padding: 8px 12px; }\n"
    ".quarn-status { font-size: 125%; font-weight: bold; }\n"
    // Without a compositor a shadow's room is drawn black: the popover goes without.
    "popover.quarn-limit > contents { box-shadow: none; }\n";

// The provider is added to the display, not to one window, so one call serves every later
// LauncherWindow too. The plain static flag relies on all calls coming from the GTK thread.
void addStyleOnce() {
    static bool added = false;
    if (added) return;
    added = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStyle, -1);
    // Needs GTK initialised, as the default display must exist by now.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider.
    g_object_unref(provider);
}

// Wrapping keeps a long sentence from widening the window; xalign 0 puts short text at the start
// of the line instead of the centre.
GtkWidget* wrappingLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

// Screen readers (and the tests) tell the texts apart by these descriptions.
void describe(GtkWidget* widget, const char* description) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description, -1);
}

// Plain labels: GTK 4.8 names a button with a mnemonic twice ("_Play Play") for screen
// readers, so the buttons go without Alt shortcuts; Tab, Enter and Esc still work.
GtkWidget* button(const char* label) {
    return gtk_button_new_with_label(label);
}

GtkWidget* namedBar(const char* name) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
    // The bar's visible text is a changing value such as "45 %", so the fixed name tells a screen
    // reader which bar it is. The -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    return bar;
}

void setLabel(GtkWidget* label, const std::string& text) {
    // GTK relays out on every set; the same text often comes again at 25 frames a second.
    if (text != gtk_label_get_text(GTK_LABEL(label)))
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void setBar(GtkWidget* bar, double fraction, const std::string& text) {
    // The comparison is exact because the getter returns the stored value: an unchanged fraction
    // causes no redraw.
    if (gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)) != fraction)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), fraction);
    const char* shown = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(bar));
    // The text is null until it is first set, and it must not be compared then.
    if (!shown || text != shown) gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), text.c_str());
}

// Each call hands its new object on (trigger and action to the shortcut, shortcut to the
// controller, controller to the widget), so nothing is released here. `data` is not owned and must
// stay valid as long as the widget can get keys.
void addShortcut(GtkWidget* widget, const char* trigger, GtkShortcutFunc callback, gpointer data) {
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(controller),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                         gtk_callback_action_new(callback, data, nullptr)));
    gtk_widget_add_controller(widget, controller);
}

}  // namespace

LauncherWindow::LauncherWindow(const std::string& title, WindowActions actions)
    : actions_(std::move(actions)) {
    addStyleOnce();
    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, -1);
    g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);
    gtk_window_set_child(GTK_WINDOW(window_), box);

    status_ = wrappingLabel("Starting");
    gtk_widget_add_css_class(status_, "quarn-status");
    describe(status_, "Status");
    gtk_box_append(GTK_BOX(box), status_);
    activity_ = wrappingLabel("");
    describe(activity_, "Activity");
    gtk_box_append(GTK_BOX(box), activity_);

    banner_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(banner_, "quarn-banner");
    bannerText_ = wrappingLabel("");
    gtk_label_set_selectable(GTK_LABEL(bannerText_), TRUE);
    describe(bannerText_, "Problem");
    gtk_widget_set_hexpand(bannerText_, TRUE);
    gtk_box_append(GTK_BOX(banner_), bannerText_);
    gtk_widget_set_visible(banner_, FALSE);
    gtk_box_append(GTK_BOX(box), banner_);

    itemBar_ = namedBar("This step");
    gtk_box_append(GTK_BOX(box), itemBar_);
    totalBar_ = namedBar("Whole update");
    gtk_box_append(GTK_BOX(box), totalBar_);

    // The launcher's controls on the left, each shown only while it can act; the
    // actions on the right.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_hexpand(controls, TRUE);
    gtk_widget_set_halign(controls, GTK_ALIGN_START);
    pauseButton_ = button("Pause");
    retryButton_ = button("Try again");
    limitButton_ = button("Speed limit: none");
    for (GtkWidget* button : {pauseButton_, retryButton_, limitButton_}) {
        g_signal_connect(button, "clicked", G_CALLBACK(onButton), this);
        gtk_widget_set_visible(button, FALSE);
        gtk_box_append(GTK_BOX(controls), button);
    }
    buildLimitPopover();
    gtk_box_append(GTK_BOX(row), controls);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    checkButton_ = button("Check files");
    playButton_ = button("Play");
    gtk_widget_add_css_class(playButton_, "suggested-action");
    quitButton_ = button("Quit");
    for (GtkWidget* button : {checkButton_, playButton_, quitButton_}) {
        g_signal_connect(button, "clicked", G_CALLBACK(onButton), this);
        gtk_box_append(GTK_BOX(buttons), button);
    }
    gtk_widget_set_sensitive(checkButton_, FALSE);
    gtk_widget_set_sensitive(playButton_, FALSE);
    gtk_box_append(GTK_BOX(row), buttons);
    gtk_box_append(GTK_BOX(box), row);

    GtkWidget* details = gtk_expander_new_with_mnemonic("_Details");
    gtk_accessible_update_property(GTK_ACCESSIBLE(details), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Details", -1);
    logView_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(logView_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(logView_), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(logView_), GTK_WRAP_WORD_CHAR);
    gtk_accessible_update_property(GTK_ACCESSIBLE(logView_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Full log", -1);
    logScroller_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(logScroller_), 200);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(logScroller_), logView_);
    gtk_widget_set_vexpand(logScroller_, TRUE);
    gtk_expander_set_child(GTK_EXPANDER(details), logScroller_);
    g_signal_connect(details, "notify::expanded", G_CALLBACK(onDetailsToggled), this);
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(logScroller_));
    g_signal_connect(scroll, "value-changed", G_CALLBACK(onLogScrolled), this);
    g_signal_connect(scroll, "changed", G_CALLBACK(onLogResized), this);
    gtk_box_append(GTK_BOX(box), details);

    addShortcut(
        window_, "<Control>q",
        [](GtkWidget*, GVariant*, gpointer self) -> gboolean {
            static_cast<LauncherWindow*>(self)->actions_.quit();
            return TRUE;
        },
        this);
    gtk_window_set_default_widget(GTK_WINDOW(window_), playButton_);
}

LauncherWindow::~LauncherWindow() {
    dismissQuestion();
    // Parented by hand to its button: unparented by hand before the window goes.
    gtk_widget_unparent(limitPopover_);
    gtk_window_destroy(GTK_WINDOW(window_));
}

// The limit's popover: the usual limits, and a figure of the player's own in MiB/s.
void LauncherWindow::buildLimitPopover() {
    limitPopover_ = gtk_popover_new();
    gtk_widget_add_css_class(limitPopover_, "quarn-limit");
    gtk_widget_set_parent(limitPopover_, limitButton_);
    gtk_popover_set_has_arrow(GTK_POPOVER(limitPopover_), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* title = gtk_label_new("Download speed limit");
    gtk_widget_add_css_class(title, "heading");
    gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
    gtk_box_append(GTK_BOX(box), title);
    // Toggle buttons in a group: one is pressed, and screen readers can press them (GTK
    // 4.8 gives check buttons no action to do). The listed limits in one linked row, a
    // figure of the player's own in the next.
    GtkToggleButton* group = nullptr;
    const auto addChoice = [&](GtkWidget* row, const std::string& label) {
        GtkWidget* choice = gtk_toggle_button_new_with_label(label.c_str());
        if (group) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(choice), group);
        group = GTK_TOGGLE_BUTTON(choice);
        g_signal_connect(choice, "toggled", G_CALLBACK(onLimitChosen), this);
        gtk_box_append(GTK_BOX(row), choice);
        return choice;
    };
    GtkWidget* listed = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(listed, "linked");
    for (const std::int64_t limit : console_ui::kSpeedLimitChoices)
        limitChoices_.push_back(addChoice(
            listed, limit > 0 ? std::to_string(limit >> 20) + " MiB/s" : std::string("None")));
    gtk_box_append(GTK_BOX(box), listed);
    GtkWidget* custom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    customChoice_ = addChoice(custom, "Custom");
    customLimit_ = gtk_spin_button_new_with_range(
        0.1, static_cast<double>(console_ui::kMostSpeedLimit >> 20), 0.5);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(customLimit_), 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(customLimit_), 3.0);
    gtk_accessible_update_property(GTK_ACCESSIBLE(customLimit_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Custom limit in MiB/s", -1);
    // Enter in the field sets the figure (GTK 4.8's spin button has no "activate" of its
    // own; its text part has).
    if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(customLimit_));
        GTK_IS_TEXT(text))
        g_signal_connect(text, "activate", G_CALLBACK(onCustomLimit), this);
    gtk_box_append(GTK_BOX(custom), customLimit_);
    gtk_box_append(GTK_BOX(custom), gtk_label_new("MiB/s"));
    GtkWidget* set = button("Set limit");
    g_signal_connect(set, "clicked", G_CALLBACK(onCustomLimit), this);
    gtk_box_append(GTK_BOX(custom), set);
    gtk_box_append(GTK_BOX(box), custom);
    gtk_popover_set_child(GTK_POPOVER(limitPopover_), box);
    showLimit(0);
}

// The launcher's limit in force: the button says it, the popover has it chosen.
void LauncherWindow::showLimit(std::int64_t limit) {
    if (limit == limitShown_) return;
    limitShown_ = limit;
    const std::string label =
        "Speed limit: " + (limit > 0 ? console_ui::humanRate(limit) : std::string("none"));
    gtk_button_set_label(GTK_BUTTON(limitButton_), label.c_str());
    settingChoices_ = true;
    GtkWidget* chosen = customChoice_;
    for (std::size_t i = 0; i < limitChoices_.size(); ++i)
        if (console_ui::kSpeedLimitChoices[i] == limit) chosen = limitChoices_[i];
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chosen), TRUE);
    if (chosen == customChoice_)
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(customLimit_),
                                  static_cast<double>(limit) / 1048576.0);
    settingChoices_ = false;
}

void LauncherWindow::onLimitChosen(GtkToggleButton* choice, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    if (self->settingChoices_ || !gtk_toggle_button_get_active(choice)) return;
    if (GTK_WIDGET(choice) == self->customChoice_) {
        gtk_widget_grab_focus(self->customLimit_);
        return;  // the figure is set with Enter or "Set limit"
    }
    for (std::size_t i = 0; i < self->limitChoices_.size(); ++i) {
        if (self->limitChoices_[i] != GTK_WIDGET(choice)) continue;
        gtk_popover_popdown(GTK_POPOVER(self->limitPopover_));
        if (self->actions_.setSpeedLimit)
            self->actions_.setSpeedLimit(console_ui::kSpeedLimitChoices[i]);
    }
}

void LauncherWindow::onCustomLimit(GtkWidget*, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    gtk_spin_button_update(GTK_SPIN_BUTTON(self->customLimit_));
    const double mebibytes = gtk_spin_button_get_value(GTK_SPIN_BUTTON(self->customLimit_));
    const auto limit = static_cast<std::int64_t>(std::llround(mebibytes * 1048576.0));
    gtk_popover_popdown(GTK_POPOVER(self->limitPopover_));
    if (limit > 0 && self->actions_.setSpeedLimit) self->actions_.setSpeedLimit(limit);
}

void LauncherWindow::present() {
    gtk_window_present(GTK_WINDOW(window_));
}

void LauncherWindow::show(const WindowView& view) {
    setLabel(status_, view.status);
    const bool error = view.statusIsError;
    setLabel(activity_, error ? std::string() : view.activity);
    gtk_widget_set_visible(activity_, !error && !view.activity.empty());
    setLabel(bannerText_, view.activity.empty() ? view.status : view.activity);
    gtk_widget_set_visible(banner_, error);
    setBar(itemBar_, view.itemFraction, view.itemText);
    setBar(totalBar_, view.totalFraction, view.totalText);
    gtk_widget_set_sensitive(checkButton_, view.actionsEnabled);
    gtk_widget_set_sensitive(playButton_, view.actionsEnabled);
    if (view.plan != planShown_) {
        planShown_ = view.plan;
        gtk_accessible_update_property(GTK_ACCESSIBLE(totalBar_),
                                       GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, planShown_.c_str(), -1);
    }
    gtk_widget_set_visible(pauseButton_, view.showPause);
    const char* pauseLabel = view.paused ? "Resume" : "Pause";
    if (std::string(gtk_button_get_label(GTK_BUTTON(pauseButton_))) != pauseLabel)
        gtk_button_set_label(GTK_BUTTON(pauseButton_), pauseLabel);
    gtk_widget_set_visible(retryButton_, view.showRetry);
    gtk_widget_set_visible(limitButton_, view.showLimit);
    if (!view.showLimit) gtk_popover_popdown(GTK_POPOVER(limitPopover_));
    showLimit(view.downloadLimit);
    if (!view.newLogLines.empty()) appendLog(view.newLogLines);
}

// Whether the pane follows new lines is the player's choice, read from where they left the
// scroll bar; the text view lays out new lines later, so where it stands right after an
// insertion says nothing.
void LauncherWindow::onLogScrolled(GtkAdjustment* scroll, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    const double value = gtk_adjustment_get_value(scroll);
    // A closed pane is set up by GTK, not scrolled by the player.
    if (gtk_widget_get_mapped(self->logScroller_)) {
        if (self->logAtEnd()) {
            self->followLog_ = true;
        } else if (value < self->logScrolledTo_ - 1.0) {
            self->followLog_ = false;  // moved up: the player reads
        }
    }
    self->logScrolledTo_ = value;
}

void LauncherWindow::onLogResized(GtkAdjustment*, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    if (self->followLog_) self->scrollLogToEnd();
}

bool LauncherWindow::logAtEnd() const {
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(logScroller_));
    // Within a line's height of the bottom counts as there: a player who scrolled up a
    // little is reading, one at the end is following.
    return gtk_adjustment_get_value(scroll) + gtk_adjustment_get_page_size(scroll) >=
           gtk_adjustment_get_upper(scroll) - 20.0;
}

// To the end as the view knows it now: it lays out new lines (and those it only guessed
// at) over several rounds, each of which moves the end and comes back here.
void LauncherWindow::scrollLogToEnd() {
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(logScroller_));
    gtk_adjustment_set_value(
        scroll, gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll));
}

void LauncherWindow::onDetailsToggled(GObject* expander, GParamSpec*, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    if (gtk_expander_get_expanded(GTK_EXPANDER(expander))) {
        self->heightBeforeDetails_ = gtk_widget_get_height(self->window_);
        self->followLog_ = true;  // opens at the newest line
        self->scrollLogToEnd();
    } else if (self->heightBeforeDetails_ > 0) {
        // GTK keeps a window at the size its content once needed; the pane's room is given
        // back as the player had the window before.
        gtk_window_set_default_size(GTK_WINDOW(self->window_), gtk_widget_get_width(self->window_),
                                    self->heightBeforeDetails_);
    }
}

// Joins the new lines into one insert, then cuts the oldest so that at most kLogLinesShown remain.
// Entries must hold no newline of their own, because logLineCount_ counts entries while the cut
// below goes by buffer lines.
void LauncherWindow::appendLog(const std::vector<std::string>& lines) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(logView_));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    std::string text;
    for (const std::string& line : lines) {
        // The newline goes before each line except the very first, so the buffer has no empty last
        // line and its line count equals logLineCount_.
        if (logLineCount_++ > 0) text += '\n';
        text += line;
    }
    gtk_text_buffer_insert(buffer, &end, text.c_str(), static_cast<int>(text.size()));
    if (logLineCount_ > kLogLinesShown) {
        GtkTextIter start, cut;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_get_iter_at_line(buffer, &cut,
                                         static_cast<int>(logLineCount_ - kLogLinesShown));
        gtk_text_buffer_delete(buffer, &start, &cut);
        logLineCount_ = kLogLinesShown;
    }
    // New lines are followed (onLogResized) unless the player scrolled up to read.
}

void LauncherWindow::onButton(GtkButton* button, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    const auto* widget = GTK_WIDGET(button);
    if (widget == self->limitButton_) {
        gtk_popover_popup(GTK_POPOVER(self->limitPopover_));
        return;
    }
    const std::function<void()>& action = widget == self->checkButton_  ? self->actions_.checkFiles
                                          : widget == self->playButton_ ? self->actions_.play
                                          : widget == self->pauseButton_
                                              ? self->actions_.pauseOrResume
                                          : widget == self->retryButton_ ? self->actions_.tryAgain
                                                                         : self->actions_.quit;
    if (action) action();
}

// Closing is a request: TRUE stops GTK from destroying the window itself, so window_ stays valid
// until the destructor.
gboolean LauncherWindow::onCloseRequest(GtkWindow*, gpointer data) {
    static_cast<LauncherWindow*>(data)->actions_.quit();
    return TRUE;  // the owner ends the loop and destroys the window
}

void LauncherWindow::ask(const std::string& title, const std::string& text,
                         std::function<void(bool)> answered) {
    // Must come before answered_ is overwritten, so the earlier question's callback still gets its
    // No.
    dismissQuestion();
    answered_ = std::move(answered);
    question_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(question_), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(question_), TRUE);
    // Together with modal, this keeps the question above the main window and blocks input there
    // until it is answered.
    gtk_window_set_transient_for(GTK_WINDOW(question_), GTK_WINDOW(window_));
    gtk_window_set_resizable(GTK_WINDOW(question_), FALSE);
    g_signal_connect(question_, "close-request", G_CALLBACK(onQuestionClosed), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);
    GtkWidget* label = wrappingLabel(text.c_str());
    describe(label, "Question");
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* no = button("No");
    // Kept in a member because onAnswer() recognises Yes by this pointer; any other button means
    // No.
    yesButton_ = button("Yes");
    gtk_widget_add_css_class(yesButton_, "destructive-action");
    for (GtkWidget* button : {no, yesButton_}) {
        g_signal_connect(button, "clicked", G_CALLBACK(onAnswer), this);
        gtk_box_append(GTK_BOX(buttons), button);
    }
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(question_), box);
    // Ending another program is not undone: Enter and Esc both keep it.
    gtk_window_set_default_widget(GTK_WINDOW(question_), no);
    // Enter goes to the focused button before the default one, so No needs both.
    gtk_widget_grab_focus(no);
    addShortcut(
        question_, "Escape",
        [](GtkWidget*, GVariant*, gpointer self) -> gboolean {
            static_cast<LauncherWindow*>(self)->finishQuestion(false);
            return TRUE;
        },
        this);
    gtk_window_present(GTK_WINDOW(question_));
}

void LauncherWindow::onAnswer(GtkButton* button, gpointer data) {
    auto* self = static_cast<LauncherWindow*>(data);
    self->finishQuestion(GTK_WIDGET(button) == self->yesButton_);
}

// finishQuestion() has already destroyed the window, so TRUE keeps GTK's default handler from
// doing it again.
gboolean LauncherWindow::onQuestionClosed(GtkWindow*, gpointer data) {
    static_cast<LauncherWindow*>(data)->finishQuestion(false);
    return TRUE;
}

void LauncherWindow::dismissQuestion() {
    if (question_) finishQuestion(false);
}

// Does nothing when no question is open, so a second ending cannot report a second answer.
void LauncherWindow::finishQuestion(bool yes) {
    if (!question_) return;
    // question_ is cleared before the destroy, so a handler that runs during it finds no open
    // question and returns early.
    GtkWidget* question = std::exchange(question_, nullptr);
    yesButton_ = nullptr;
    gtk_window_destroy(GTK_WINDOW(question));
    // The callback is moved out and answered_ emptied before the call, because the callback may
    // ask() again: clearing afterwards would wipe the new question's callback.
    if (auto answered = std::move(answered_)) {
        answered_ = nullptr;
        answered(yes);
    }
}

}  // namespace window_ui
