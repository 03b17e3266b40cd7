#include "archive/entry_path.h"

namespace unpack {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string> pathInsideDestination(std::string_view entryName) {
    if (!entryName.empty() && isSeparator(entryName.front())) {
        return std::nullopt;
    }
    // "C:\x" and "C:x" both leave the destination on Windows.
    if (entryName.size() >= 2 && isAsciiLetter(entryName[0]) && entryName[1] == ':') {
        return std::nullopt;
    }

    std::string path;
    std::size_t start = 0;
    while (start <= entryName.size()) {
        std::size_t end = start;
        while (end < entryName.size() && !isSeparator(entryName[end])) {
            ++end;
        }
        const std::string_view component = entryName.substr(start, end - start);
        if (component == "..") {
            return std::nullopt;
        }
        if (!component.empty() && component != ".") {
            if (!path.empty()) {
                path += '/';
            }
            path += component;
        }
        start = end + 1;
    }
    return path;
}

bool matchesFileMask(std::string_view fileName, std::string_view mask) {
    if (mask.empty() || mask == "*" || mask == "*.*") {
        return true;
    }

    // Iterative wildcard match: on a mismatch, let the last '*' swallow one more character.
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < fileName.size()) {
        if (m < mask.size() && (mask[m] == '?' || foldCase(mask[m]) == foldCase(fileName[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

}  // namespace unpack
