// Which face libUI.so chooses.
#include "ui/console/window_face.h"

#include <gtest/gtest.h>

namespace console_ui {
namespace {

TEST(WindowFace, WindowOnADesktopConsoleOnATerminalOrWithoutDisplay) {
    struct Case {
        const char* name;
        FaceRequest request;
        bool window;
    };
    // The requests list choice, displayPresent, onTerminal and batchAsked by position, so
    // reordering the fields of FaceRequest would change the cases without a compile error. The
    // first four rows vary the facts under Auto; the last two set the facts against an explicit
    // choice to show that the choice wins.
    const Case cases[] = {
        {"started from a desktop", {FaceChoice::Auto, true, false, false}, true},
        {"no display", {FaceChoice::Auto, false, false, false}, false},
        {"typed in a terminal on a desktop", {FaceChoice::Auto, true, true, false}, false},
        {"batch mode asked for", {FaceChoice::Auto, true, false, true}, false},
        {"window asked for on a terminal", {FaceChoice::Window, true, true, true}, true},
        {"console asked for on a desktop", {FaceChoice::Console, true, false, false}, false},
    };
    // The name is printed on failure, since the line number is the same for every row.
    for (const Case& c : cases) EXPECT_EQ(windowWanted(c.request), c.window) << c.name;
}

TEST(WindowFace, ChoiceIsReadAndABadOneReported) {
    std::string problem;
    EXPECT_EQ(parseFaceChoice(nullptr, problem), FaceChoice::Auto);
    EXPECT_EQ(parseFaceChoice("", problem), FaceChoice::Auto);
    EXPECT_EQ(parseFaceChoice("window", problem), FaceChoice::Window);
    EXPECT_EQ(parseFaceChoice("console", problem), FaceChoice::Console);
    // Checked before the bad value below: accepted values, unset and empty included, must leave
    // `problem` untouched.
    EXPECT_TRUE(problem.empty());
    // Matching is case-sensitive, so a capital W is an unknown word.
    EXPECT_EQ(parseFaceChoice("Window", problem), FaceChoice::Auto);
    EXPECT_EQ(problem, "QUARN_UI_FACE=Window is not auto, window or console");
}

}  // namespace
}  // namespace console_ui
