// Message 0 in UIWindow.dll's window: a modal question with No as its default, asked
// from the window's thread before run() and from other threads while it runs.
#include <functional>
#include <future>
#include <thread>

#include "ui/win32/tests/window_dll_fixture.h"

namespace window_dll_test {
namespace {

using namespace ui_contract;

TEST_F(WindowDll, MessageZeroFromAnotherThreadIsAModalQuestionWithNoAsDefault) {
    create();
    std::promise<int> first;
    const int result = runWith([&] {
        waitUntilReady();
        auto asked = std::async(std::launch::async,
                                [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitFor([] { return enabled(button(question(), L"No")); }));
        HWND no = button(question(), L"No");
        EXPECT_EQ(::GetWindowLongW(no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        EXPECT_EQ(::GetWindow(question(), GW_OWNER), mainWindow());
        EXPECT_FALSE(enabled(mainWindow())) << "the question is not modal";
        click(question(), L"No");
        first.set_value(asked.get());
        EXPECT_TRUE(waitFor([] { return enabled(mainWindow()) && !question(); }));
        // Asked again and left open when the window is closed: the answer is No.
        auto left = std::async(std::launch::async,
                               [this] { return ui->showMessage(kMessageOtherUpdaterRunning); });
        ASSERT_TRUE(waitFor([] { return question() != nullptr; }));
        ::PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(left.get(), 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(first.get_future().get(), 0);
}

// The launcher asks at start-up on its main thread, before run(): every way of answering.
TEST_F(WindowDll, MessageZeroBeforeRunReturnsTheAnswerGiven) {
    struct Answer {
        const char* name;
        std::function<void(HWND)> give;
        int expected;
    };
    const auto key = [](WPARAM key) {
        return [key](HWND asked) {
            HWND focus = button(asked, L"No");
            ::PostMessageW(focus, WM_KEYDOWN, key, 0);
            ::PostMessageW(focus, WM_KEYUP, key, 0);
        };
    };
    const Answer answers[] = {
        {"Yes", [](HWND asked) { click(asked, L"Yes"); }, kAnswerYes},
        {"No", [](HWND asked) { click(asked, L"No"); }, 0},
        {"Enter", key(VK_RETURN), 0},
        {"Esc", key(VK_ESCAPE), 0},
        {"closed", [](HWND asked) { ::PostMessageW(asked, WM_CLOSE, 0, 0); }, 0},
    };
    create();
    for (const Answer& answer : answers) {
        std::thread script = onTestDesktop([&] {
            ASSERT_TRUE(waitFor([] { return enabled(button(question(), L"Yes")); }));
            answer.give(question());
            // An answer that did nothing would leave the question open for good: it is
            // then answered Yes, which no case but "Yes" expects.
            if (!waitFor([] { return question() == nullptr; }, 10s)) click(question(), L"Yes");
        });
        EXPECT_EQ(ui->showMessage(kMessageOtherUpdaterRunning), answer.expected) << answer.name;
        script.join();
    }
    const int result = runWith([this] {
        waitUntilReady();
        quit();
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace window_dll_test
