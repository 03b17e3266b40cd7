// Here the narrow encoding is UTF-8, and a path is its bytes.
#include <string>

#include "tests/conformance/archive_paths.h"

std::filesystem::path pathFromAnsi(const char* text) {
    return std::string(text);
}

std::filesystem::path pathFromUtf8(const char* text) {
    return std::string(text);
}
