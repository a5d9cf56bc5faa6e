/*
 * Splits a verb's arguments into positional words and recognized options. parseArguments walks the
 * list once, matches each dash word against the caller's Option table and stores it under its long
 * name. Arguments::has and Arguments::value then search that stored list. Repeated options are all
 * kept, in order.
 */
#include "Options.h"

#include "Cli.h"

#include <algorithm>
#include <cstring>

namespace cli
{
bool Arguments::has(const std::string& name) const
{
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& given) { return given.first == name; });
}

std::optional<std::string> Arguments::value(const std::string& name) const
{
    // Scans from the end so the last occurrence wins: "--tail 1 --tail 3" yields "3".
    for (auto given = options.rbegin(); given != options.rend(); ++given)
        if (given->first == name)
            return given->second;
    return std::nullopt;
}

std::optional<int> parseArguments(const std::string& verb, const std::vector<std::string>& args,
                                  std::span<const Option> options, Arguments& out)
{
    out = {};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // "-" alone names standard input or output the way other tools spell it; after "--"
        // everything is a file name, even one that starts with '-'.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
        {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Only words starting with "--" are split at their first '=', so "--output=a=b" gives the
        // value "a=b", while "-o=x" keeps the whole word as its name and is refused as unknown.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos)
        {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) {
                                             return name == o.name ||
                                                    (o.shortName != nullptr && name == o.shortName);
                                         });
        if (option == options.end())
            return usage(verb + ": unknown option '" + arg + "'");
        if (!option->takesValue)
        {
            if (inlineValue)
                return usage(verb + ": " + name + " takes no value");
        }
        else if (!inlineValue)
        {
            if (i + 1 >= args.size())
                return usage(verb + ": " + name + " needs a value");
            // The next word is taken as the value even when it starts with '-', so "-o -" names
            // standard output.
            value = args[++i];
        }
        // Stored under the long name, so "-o x" and "--output x" look the same to has and value.
        out.options.emplace_back(option->name, value);
    }
    return std::nullopt;
}
} // namespace cli
