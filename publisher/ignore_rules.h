// Which files of a game folder are never shipped: version-control folders and the litter
// desktops leave behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace publisher {

// Patterns match a name below the game folder. "*" stands for any run of letters but "/",
// "?" for one letter but "/". A pattern that ends in "/" names folders (everything below
// them is skipped); one without "/" matches the last part of a path at any depth; one
// with "/" inside matches the whole relative path.
class IgnoreRules {
public:
    static std::vector<std::string> defaults() { return {".git/", ".DS_Store", "Thumbs.db"}; }

    explicit IgnoreRules(std::vector<std::string> patterns = defaults())
        : patterns_(std::move(patterns)) {}

    // `path` is relative with "/" separators; `folder` tells whether it names a folder.
    bool ignores(std::string_view path, bool folder) const;
    const std::vector<std::string>& patterns() const { return patterns_; }

private:
    std::vector<std::string> patterns_;
};

// Glob match of one path part or path, as described above.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace publisher
