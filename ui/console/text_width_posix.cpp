#include <locale.h>
#include <wchar.h>

#include "ui/console/text_width.h"

namespace console_ui {

// The system's own table, read under a UTF-8 locale of this thread only, whatever locale
// the launcher runs in; what it cannot place counts one.
std::size_t columnsOf(char32_t c) {
    if (c < 0x80) return 1;
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return 1;
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(previous);
    return width < 0 ? 1 : static_cast<std::size_t>(width);
}

}  // namespace console_ui
