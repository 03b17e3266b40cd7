#include "tests/support/scratch_letters.h"

#include "tests/support/non_ascii_name.h"

// Narrow paths are UTF-8 on both systems (on Windows through the programs' manifest), so
// the names reach the code under test as players have them.
const char* scratchFolderLetters() {
    return kNonAsciiFolderName;
}
