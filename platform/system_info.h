// Facts about the machine the launcher runs on.
#pragma once

namespace platform {

// True when the operating system runs 64-bit programs natively.
bool is64BitSystem();

}  // namespace platform
