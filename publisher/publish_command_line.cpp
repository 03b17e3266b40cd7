#include "publisher/publish_command_line.h"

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

std::vector<std::string> CommandLine::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace publisher
