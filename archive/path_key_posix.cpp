#include "archive/path_key.h"

namespace unpack {

std::string samePathKey(std::string_view path) {
    return std::string(path);
}

}  // namespace unpack
