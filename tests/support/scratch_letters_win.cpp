#include "tests/support/scratch_letters.h"

// Narrow paths on Windows are in the ANSI code page, which cannot hold the Korean and
// Thai letters of players' names (a known limit of the narrow interfaces, see the
// README's Windows section); folders the tests name by absolute narrow path stay ASCII.
const char* scratchFolderLetters() {
    return "scratch";
}
