// Marks the library's one export: the default visibility on ELF, dllexport on Windows
// (where the compiler defines the attribute for PE targets only, hence the CMake choice).
#pragma once

#ifndef QUARN_UI_EXPORT
#define QUARN_UI_EXPORT __attribute__((visibility("default")))
#endif
