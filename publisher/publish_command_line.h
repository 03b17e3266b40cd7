// A small parser for "tool COMMAND [--option value] [--flag] [positional...]", and the
// one way a command reports that its command line is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace publisher {

// A wrong command line: an unknown or missing option, a value out of range, options that
// exclude each other. The command ends with exit code 2 and this reason, so that scripts
// can tell a mistake of theirs (2) from a failure of the work (1).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    // The value of a valued option the command cannot go without; throws UsageError
    // ("--NAME is required") when it was not given.
    std::string required(const std::string& name) const;

    // The value of --NAME as a whole number from `low` to `high` (decimal digits only),
    // `fallback` when it was not given. Throws UsageError naming the option, its range and
    // the value given. `what` says what is counted ("a number of seconds").
    std::uint64_t number(const std::string& name, std::uint64_t low, std::uint64_t high,
                         std::uint64_t fallback, const char* what = "a number") const;

private:
    std::set<std::string> valued_;
    std::set<std::string> flags_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

}  // namespace publisher
