// A primary and an alternate address for the same file.
#pragma once

#include <string>

namespace transfer {

struct UrlPair {
    std::wstring first;   // tried first
    std::wstring second;  // tried when `first` fails and differs from it; may be empty
};

}  // namespace transfer
