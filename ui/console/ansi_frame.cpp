/*
 * Turns styled rows into one string of ANSI sequences that redraws the screen from the top.
 */
#include <string>

#include "ui/console/terminal.h"

namespace console_ui {
namespace {

const char* styleOf(RowStyle style) {
    switch (style) {
        case RowStyle::Rule:
            return "\x1b[2m";
        case RowStyle::Status:
            return "\x1b[1m";
        case RowStyle::StatusError:
            return "\x1b[1;31m";
        case RowStyle::Prompt:
            return "\x1b[7m";
        case RowStyle::Keys:
        case RowStyle::Normal:
            break;
    }
    return "";
}

}  // namespace

std::string ansiFrame(const std::vector<ScreenRow>& rows) {
    std::string out = "\x1b[H";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Terminal rows count from 1. Moving the cursor needs no line break, which could scroll
        // the screen.
        out += "\x1b[" + std::to_string(i + 1) + ";1H";
        out += styleOf(rows[i].style);
        out += rows[i].text;
        // Keeps a style from running into the next row.
        out += "\x1b[0m";
    }
    return out;
}

}  // namespace console_ui
