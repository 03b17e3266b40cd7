// The letters of the tests' scratch folder names (see non_ascii_name.h), as the platform
// can give them to the code under test.
#pragma once

// UTF-8 text.
const char* scratchFolderLetters();
