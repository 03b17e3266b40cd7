// The launch token: the launcher's own second argument as handed on to the game client.
#pragma once

#include <ctime>
#include <string>

namespace config {

// An input with "/" or "-" comes back enciphered: the input, "/" and the local time
// as "%Y%m%d%H%M", under the launch-token key, as lower-case hex digits (two per byte).
// Any other input, the empty one included, comes back unchanged. An input whose plain
// text would pass 127 bytes gives an empty token: receivers provide for no more, and
// the argument is not passed in clear instead.
std::wstring makeLaunchToken(const std::wstring& input);

// The same at the given moment (tests).
std::wstring makeLaunchToken(const std::wstring& input, std::time_t now);

}  // namespace config
