#include <windows.h>

#include "archive/path_key.h"
#include "archive/wide_text_win.h"

namespace unpack {

// Upper case is the form Windows compares names in (its file systems keep an upper-case
// table); a name that is not UTF-8 stays as it is, since it names no file anyway.
std::string samePathKey(std::string_view path) {
    std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) {
        return std::string(path);
    }
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return utf8FromWide(wide);
}

}  // namespace unpack
