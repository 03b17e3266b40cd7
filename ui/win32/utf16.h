// UTF-8 (the sentence code's text) to the UTF-16 that the wide Windows calls take.
#pragma once

#include <string>
#include <string_view>

namespace window_ui {

// Invalid sequences become U+FFFD; the sentence code hands over printable text only.
std::wstring toUtf16(std::string_view utf8);

}  // namespace window_ui
