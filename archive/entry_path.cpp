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

namespace {

bool isBlankOrDot(char c) {
    return c == ' ' || c == '.';
}

bool isForbiddenInNames(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' ||
           c == '|' || c == '?' || c == '*';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Windows takes a name for a device by what stands before its first dot, less blanks.
bool isDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equalsIgnoringAsciiCase(base, device)) {
            return true;
        }
    }
    if (base.size() < 4 || !(equalsIgnoringAsciiCase(base.substr(0, 3), "COM") ||
                             equalsIgnoringAsciiCase(base.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view number = base.substr(3);
    // COM1 to COM9, and the superscript digits one to three that Windows also counts.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

const char* windowsNameProblem(std::string_view path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view component = path.substr(start, end - start);
        for (const char c : component) {
            if (isForbiddenInNames(c)) {
                return "its name holds a character Windows does not allow";
            }
        }
        if (!component.empty() && isBlankOrDot(component.back())) {
            return "its name ends in a dot or blank, which Windows drops";
        }
        if (isDeviceName(component)) {
            return "its name is a Windows device";
        }
        start = end + 1;
    }
    return nullptr;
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
