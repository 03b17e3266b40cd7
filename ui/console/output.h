// Writing to standard output, a pipe or a terminal by descriptor: 0, 1 and 2 are the
// standard streams, other numbers descriptors the caller opened.
#pragma once

#include <string_view>

namespace console_ui {

// Writes the whole of a UTF-8 buffer, retrying short writes and interruptions. A pipe or
// file gets the bytes as they are; a Windows console gets the text as UTF-16, since its
// narrow output follows a code page that need not be UTF-8.
[[nodiscard]] bool writeAllTo(int fd, std::string_view data);

}  // namespace console_ui
