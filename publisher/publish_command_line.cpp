#include "publisher/publish_command_line.h"

#include <limits>

namespace publisher {

bool CommandLine::parse(const std::vector<std::string>& arguments, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 3 || argument.rfind("--", 0) != 0) {
            if (argument == "--")
                optionsEnded = true;
            else
                positionals_.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2), inlineValue;
        const auto equals = name.find('=');
        const bool hasInline = equals != std::string::npos;
        if (hasInline) inlineValue = name.substr(equals + 1), name.resize(equals);
        if (flags_.count(name) && !hasInline) {
            values_[name].push_back("1");
        } else if (flags_.count(name)) {
            return error = "--" + name + " takes no value", false;
        } else if (valued_.count(name)) {
            if (!hasInline && i + 1 >= arguments.size())
                return error = "--" + name + " needs a value", false;
            values_[name].push_back(hasInline ? inlineValue : arguments[++i]);
        } else {
            return error = "unknown option --" + name, false;
        }
    }
    return true;
}

std::string CommandLine::value(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second.back();
}

std::string CommandLine::required(const std::string& name) const {
    if (!has(name)) throw UsageError("--" + name + " is required");
    return value(name);
}

std::uint64_t CommandLine::number(const std::string& name, std::uint64_t low, std::uint64_t high,
                                  std::uint64_t fallback, const char* what) const {
    if (!has(name)) return fallback;
    const std::string text = value(name);
    // By hand rather than stoull, which takes "-1" as the largest number, " 5" and "5x".
    std::uint64_t number = 0;
    bool fits = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            fits = false;
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            fits = false;
            break;
        }
        number = number * 10 + digit;
    }
    if (fits && number >= low && number <= high) return number;
    throw UsageError("--" + name + " takes " + what + " from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace publisher
