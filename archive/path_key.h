// When two entry paths name one file. POSIX file systems compare names byte for byte;
// Windows compares them without regard to letter case (for every letter, not only
// ASCII), so "Data/Game.dat" and "data/game.DAT" are one file there. The system's
// side is in path_key_posix.cpp or path_key_win.cpp.
#pragma once

#include <string>
#include <string_view>

namespace unpack {

// A key of a UTF-8 entry path that is equal for two paths exactly when this system
// takes them for one file.
std::string samePathKey(std::string_view path);

}  // namespace unpack
