// The names the window's controls go by: their control ids and the two window classes.
// Screen readers read the controls' texts; the tests find the controls by these ids.
#pragma once

namespace window_ui::controls {

inline constexpr wchar_t kWindowClass[] = L"QuarnLauncherWindow";
inline constexpr wchar_t kQuestionClass[] = L"QuarnLauncherQuestion";

inline constexpr int kStatus = 101;     // the status sentence
inline constexpr int kActivity = 102;   // step, sizes, speed, time left
inline constexpr int kBanner = 103;     // a failure and its reason (selectable)
inline constexpr int kItemText = 104;   // "This step: 45 %"
inline constexpr int kItemBar = 105;    // range 0 to kBarRange
inline constexpr int kTotalText = 106;  // "Whole update: 45 %"
inline constexpr int kTotalBar = 107;
inline constexpr int kCheckFiles = 110;
inline constexpr int kPlay = 111;
inline constexpr int kQuit = 112;
inline constexpr int kDetails = 113;  // shows and hides the log
inline constexpr int kLog = 114;      // the full log (read-only, selectable)
// The launcher's controls, each shown only while it can act.
inline constexpr int kPause = 115;       // "Pause" or "Resume"
inline constexpr int kRetry = 116;       // "Try again"
inline constexpr int kLimitLabel = 117;  // "Speed limit:"
inline constexpr int kLimit = 118;       // a drop-down of limits that takes a typed one
inline constexpr int kQuestionText = 120;
// The question's buttons are IDYES and IDNO.

inline constexpr int kBarRange = 1000;

}  // namespace window_ui::controls
