// A small command-line parser in the usual style: "--name VALUE",
// "--name=VALUE", "-x VALUE", "-xVALUE", flags, "--" ending the options, and
// options mixed freely with operands.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A mistake in how the program was called (exit status 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionDef {
    std::string long_name;  // without "--"
    char short_name = 0;    // 0: none
    bool takes_value = false;
};

class ParsedArgs {
public:
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    std::optional<std::string> value(const std::string &name) const;
    const std::vector<std::string> &operands() const { return operands_; }

private:
    friend ParsedArgs parse_args(const std::vector<std::string> &, const std::vector<OptionDef> &);
    std::map<std::string, std::string> values_;  // the last occurrence wins
    std::vector<std::string> operands_;
};

// Throws UsageError for an unknown option or a missing value.
ParsedArgs parse_args(const std::vector<std::string> &args, const std::vector<OptionDef> &defs);

// Strict number parsing for option values; UsageError names the option.
int parse_int(const std::string &option, const std::string &text);
double parse_double(const std::string &option, const std::string &text);

}  // namespace cli
