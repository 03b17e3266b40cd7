// The columns a terminal gives one code point: combining marks none, wide East Asian
// characters two, everything else one.
#pragma once

#include <cstddef>

namespace console_ui {

std::size_t columnsOf(char32_t c);

}  // namespace console_ui
