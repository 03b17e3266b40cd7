// A fault with a frame pointer that points nowhere, for the crash handler's frame walk.
// The registers are the processor's own, so each architecture has its file.
#pragma once

[[noreturn]] void badFrame();
