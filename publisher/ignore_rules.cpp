/*
 * Decides whether a path is skipped by matching glob patterns against its last part or the whole
 * of it. IgnoreRules::ignores chooses the text for each pattern, and globMatch compares the two
 * letter by letter through matchesOne.
 */
#include "publisher/ignore_rules.h"

namespace publisher {

namespace {

// One pattern character against one path character: "?" stands for any but "/",
// which only a "/" of the pattern matches.
bool matchesOne(char pattern, char text) {
    if (text == '/') return pattern == '/';
    return pattern == '?' || pattern == text;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-tracking point for the last "*".
    std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && matchesOne(pattern[p], text[t])) {
            ++p, ++t;
        } else if (starP != std::string_view::npos && text[starT] != '/') {
            // The last "*" takes one more letter and the rest of the pattern is tried again. For
            // "*.db" and "a.b.db" the try at the first dot fails on "b", the one at the second
            // succeeds.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IgnoreRules::ignores(std::string_view path, bool folder) const {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::string_view pattern : patterns_) {
        if (pattern.empty()) continue;
        const bool folderPattern = pattern.back() == '/';
        if (folderPattern) {
            // A file below such a folder does not match here, so the caller must not descend into
            // it.
            if (!folder) continue;
            pattern.remove_suffix(1);
        }
        // Tested after the final slash is gone, so ".git/" matches at any depth.
        const bool whole = pattern.find('/') != std::string_view::npos;
        if (globMatch(pattern, whole ? path : last)) return true;
    }
    return false;
}

}  // namespace publisher
