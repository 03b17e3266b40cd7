#include "ui/console/screen_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/console/text.h"

namespace console_ui {
namespace {

constexpr std::string_view kTitle = " Quarn launcher ";

double ratioOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0.0;
    if (progress.done >= progress.total) return 1.0;
    return static_cast<double>(progress.done) / static_cast<double>(progress.total);
}

std::string barRow(std::string_view label, Progress progress, std::size_t width) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percentOf(progress));
    const std::size_t fixed = label.size() + 2 + 1 + 4;  // label, brackets, blank, percent
    const std::size_t cells = width > fixed ? width - fixed : 0;
    return std::string(label) + progressBar(progress, cells) + " " + percent;
}

}  // namespace

int percentOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0;
    if (progress.done >= progress.total) return 100;
    // Floored, so that 99.9 % never reads as done.
    return std::clamp(static_cast<int>(std::floor(ratioOf(progress) * 100.0)), 0, 99);
}

std::string progressBar(Progress progress, std::size_t width) {
    auto filled =
        static_cast<std::size_t>(std::floor(ratioOf(progress) * static_cast<double>(width)));
    if (progress.done < progress.total) filled = std::min(filled, width > 0 ? width - 1 : 0);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

std::string humanRate(int bytesPerSecond) {
    if (bytesPerSecond < 1024) return std::to_string(std::max(bytesPerSecond, 0)) + " B/s";
    static constexpr const char* kUnits[] = {"KiB/s", "MiB/s", "GiB/s"};
    double value = bytesPerSecond / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) value /= 1024.0, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

const StatusDescription& ScreenModel::setStatus(std::wstring_view word) {
    status_ = describeStatus(word, inFileCheck_);
    statusIsError_ = status_.kind == StatusKind::Error;
    if (status_.kind == StatusKind::FileCheckStart) inFileCheck_ = true;
    if (endsPhase(status_.kind)) inFileCheck_ = false;
    return status_;
}

void ScreenModel::setStatusText(std::string text, bool isError) {
    status_ = {StatusKind::Unknown, std::move(text)};
    statusIsError_ = isError;
}

void ScreenModel::addLog(std::string line) {
    logLines_.push_back(std::move(line));
    if (logLines_.size() > kLogLinesKept) logLines_.pop_front();
}

std::string ScreenModel::keyLine() const {
    if (actionsEnabled_) {
        return "c: check files   s: start game   q: quit" +
               (notice_.empty() ? "" : "   " + notice_);
    }
    return "q: quit   " +
           (notice_.empty() ? std::string("(c and s wait for the update)") : notice_);
}

std::string ScreenModel::captionLine(std::size_t width) const {
    const std::string rate = rate_ > 0 ? "Download " + humanRate(rate_) : "";
    const std::size_t room = width > rate.size() + 1 ? width - rate.size() - 1 : 0;
    return padToWidth(caption_, room) + (rate.empty() ? "" : " " + rate);
}

std::vector<ScreenRow> ScreenModel::frame(std::size_t width, std::size_t height) const {
    std::vector<ScreenRow> bottom;
    const std::size_t ruleSide = width > kTitle.size() ? (width - kTitle.size()) / 2 : 0;
    const std::size_t ruleRest =
        width > ruleSide + kTitle.size() ? width - ruleSide - kTitle.size() : 0;
    bottom.push_back({std::string(ruleSide, '-') + std::string(kTitle) + std::string(ruleRest, '-'),
                      RowStyle::Rule});
    bottom.push_back({status_.text, statusIsError_ ? RowStyle::StatusError : RowStyle::Status});
    bottom.push_back({captionLine(width), RowStyle::Normal});
    bottom.push_back({barRow("Item  ", item_, width), RowStyle::Normal});
    bottom.push_back({barRow("Total ", total_, width), RowStyle::Normal});
    if (prompt_) {
        bottom.push_back({*prompt_, RowStyle::Prompt});
    } else {
        bottom.push_back({keyLine(), RowStyle::Keys});
    }

    std::vector<ScreenRow> rows;
    const std::size_t logRows = height > bottom.size() ? height - bottom.size() : 0;
    const std::size_t shown = std::min(logRows, logLines_.size());
    rows.resize(logRows - shown);  // blank rows above a short log
    for (auto line = logLines_.end() - static_cast<std::ptrdiff_t>(shown); line != logLines_.end();
         ++line) {
        rows.push_back({*line, RowStyle::Normal});
    }
    const std::size_t keep = std::min(height, bottom.size());
    rows.insert(rows.end(), bottom.end() - static_cast<std::ptrdiff_t>(keep), bottom.end());
    for (auto& row : rows) row.text = padToWidth(row.text, width);
    return rows;
}

}  // namespace console_ui
