/*
 * Decides between window and console from an explicit choice or, for Auto, from the facts in the
 * request, and turns the setting's text into that choice.
 */
#include "ui/console/window_face.h"

#include <string_view>

namespace console_ui {

bool windowWanted(const FaceRequest& request) {
    switch (request.choice) {
        case FaceChoice::Window:
            return true;
        case FaceChoice::Console:
            return false;
        case FaceChoice::Auto:
            break;
    }
    // Auto needs all three: a display with standard input on a terminal still gives the console.
    return request.displayPresent && !request.onTerminal && !request.batchAsked;
}

FaceChoice parseFaceChoice(const char* value, std::string& problem) {
    // Unset and empty both mean Auto without a complaint; `problem` is written just for an unknown
    // word and never cleared here.
    if (value == nullptr || *value == '\0') return FaceChoice::Auto;
    const std::string_view text(value);
    if (text == "auto") return FaceChoice::Auto;
    if (text == "window") return FaceChoice::Window;
    if (text == "console") return FaceChoice::Console;
    problem = "QUARN_UI_FACE=" + std::string(text) + " is not auto, window or console";
    return FaceChoice::Auto;
}

}  // namespace console_ui
