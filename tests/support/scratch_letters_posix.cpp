#include "tests/support/non_ascii_name.h"
#include "tests/support/scratch_letters.h"

// A POSIX path is bytes: UTF-8 names reach the code under test as players have them.
const char* scratchFolderLetters() {
    return kNonAsciiFolderName;
}
