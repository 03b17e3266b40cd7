// A small parser for "tool COMMAND [--option value] [--flag] [positional...]".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace publisher {

class CommandLine {
public:
    // `valued` options take the next argument; `flags` take none. "--help" is always a flag.
    CommandLine(std::set<std::string> valued, std::set<std::string> flags)
        : valued_(std::move(valued)), flags_(std::move(flags)) {
        flags_.insert("help");
    }

    // False with a reason for an unknown option or one missing its value.
    [[nodiscard]] bool parse(const std::vector<std::string>& arguments, std::string& error);

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

private:
    std::set<std::string> valued_;
    std::set<std::string> flags_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

}  // namespace publisher
