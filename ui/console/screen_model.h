// The console UI's state and how it reads on screen: plain data and formatting, no
// terminal, no threads. The owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console/status_text.h"

namespace console_ui {

struct Progress {
    std::int64_t done = 0;
    std::int64_t total = 0;
};

// Whole percent of done/total, floored and clamped to 0..100; 0 when total is not positive.
int percentOf(Progress progress);
// "[#####-----]" with `width` cells between the brackets.
std::string progressBar(Progress progress, std::size_t width);
// "512 B/s", "1.5 KiB/s", "12.0 MiB/s"; negative rates count as 0.
std::string humanRate(int bytesPerSecond);

enum class RowStyle { Normal, Rule, Status, StatusError, Keys, Prompt };

struct ScreenRow {
    std::string text;  // printable UTF-8, exactly the screen width in columns
    RowStyle style = RowStyle::Normal;
};

class ScreenModel {
public:
    static constexpr std::size_t kLogLinesKept = 500;

    // Takes one status word; returns what it means (the model keeps the text).
    const StatusDescription& setStatus(std::wstring_view word);
    void addLog(std::string line);  // printable UTF-8
    void setItemProgress(Progress progress) { item_ = progress; }
    void setTotalProgress(Progress progress) { total_ = progress; }
    void setCaption(std::string caption) { caption_ = std::move(caption); }
    void setRate(int bytesPerSecond) { rate_ = bytesPerSecond; }
    // Turning the actions on clears a notice about them.
    void setActionsEnabled(bool enabled) {
        if (enabled && !actionsEnabled_) notice_.clear();
        actionsEnabled_ = enabled;
    }
    // A question waiting for a key; it replaces the key line while it is open.
    void setPrompt(std::optional<std::string> prompt) { prompt_ = std::move(prompt); }
    // A short remark after the keys, such as why a key did nothing.
    void setNotice(std::string notice) { notice_ = std::move(notice); }
    // A line shown as the status, for events that are not status words (a refused update).
    void setStatusText(std::string text, bool isError);

    const StatusDescription& status() const { return status_; }
    bool statusIsError() const { return statusIsError_; }
    Progress itemProgress() const { return item_; }
    Progress totalProgress() const { return total_; }
    const std::string& caption() const { return caption_; }
    int rate() const { return rate_; }
    bool actionsEnabled() const { return actionsEnabled_; }
    bool inFileCheck() const { return inFileCheck_; }
    const std::deque<std::string>& logLines() const { return logLines_; }

    // The whole screen: log lines above, then a rule, the status, the caption and rate,
    // both bars and the key line. Rows that do not fit are dropped from the top.
    std::vector<ScreenRow> frame(std::size_t width, std::size_t height) const;

private:
    std::string keyLine() const;
    std::string captionLine(std::size_t width) const;

    StatusDescription status_{StatusKind::Unknown, "Starting."};
    bool statusIsError_ = false;
    bool inFileCheck_ = false;
    Progress item_;
    Progress total_;
    std::string caption_;
    int rate_ = 0;
    bool actionsEnabled_ = false;
    std::optional<std::string> prompt_;
    std::string notice_;
    std::deque<std::string> logLines_;
};

}  // namespace console_ui
