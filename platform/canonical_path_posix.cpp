/*
 * Resolves a folder to the absolute path realpath finds, free of symbolic links, as narrow bytes;
 * the result is empty when the conversion or the lookup fails.
 */
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/canonical_path.h"
#include "platform/encoding.h"

namespace platform {

std::string canonicalPathBytes(const std::wstring& directory) {
    const std::string narrow = narrowFromWide(directory);
    if (narrow.empty()) return {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(narrow.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace platform
