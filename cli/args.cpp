/*
 * Splits the argument list into options and operands in one left-to-right pass, and reads numbers
 * strictly from option texts. Values are filed under the long name, so "-t 4" and "--type 4" end
 * up in the same entry and callers ask only for "type". Mistakes are thrown as UsageError, which
 * main turns into exit status 2.
 */
#include "cli/args.h"

#include <charconv>
#include <cmath>

namespace cli {

std::optional<std::string> ParsedArgs::value(const std::string &name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

ParsedArgs parse_args(const std::vector<std::string> &args, const std::vector<OptionDef> &defs) {
    ParsedArgs parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" is an operand too, since it has fewer than two characters.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parsed.operands_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        const OptionDef *def = nullptr;
        std::optional<std::string> inline_value;
        std::string shown;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) inline_value = arg.substr(eq + 1);
            for (const OptionDef &s : defs)
                if (s.long_name == name) def = &s;
            shown = "--" + name;
        } else {
            for (const OptionDef &s : defs)
                if (s.short_name == arg[1]) def = &s;
            // "-j8" gives the value "8"; "-rv" is not split into two flags but refused, as -r
            // takes no value.
            if (arg.size() > 2) inline_value = arg.substr(2);
            shown = arg.substr(0, 2);
        }
        if (def == nullptr) throw UsageError("unknown option '" + shown + "'");
        if (!def->takes_value) {
            if (inline_value) throw UsageError("option '" + shown + "' takes no value");
            // A flag is stored with an empty text, so has() is what tells that it is set.
            parsed.values_[def->long_name] = "";
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) throw UsageError("option '" + shown + "' needs a value");
            // Taken whatever it looks like, so "--ppi -1" works; moving i on keeps the value from
            // being read again as an option.
            inline_value = args[++i];
        }
        parsed.values_[def->long_name] = *inline_value;
    }
    return parsed;
}

// from_chars, unlike strtod, ignores the user's locale: "0.75" always works.
int parse_int(const std::string &option, const std::string &text) {
    int v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The ptr test refuses "12x"; from_chars itself refuses " 12" and "+12".
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError("--" + option + ": '" + text + "' is not a whole number");
    return v;
}

double parse_double(const std::string &option, const std::string &text) {
    double v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars accepts "inf" and "nan", hence the isfinite test.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v))
        throw UsageError("--" + option + ": '" + text + "' is not a number");
    return v;
}

}  // namespace cli
