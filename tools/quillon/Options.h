#pragma once
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The one option grammar of every verb: "--name value" and "--name=value" (and "-o value" for
// the options that have a short name), flags without a value, everything else positional.
// Unknown options, missing values and values given to flags are refused alike.
namespace cli
{
struct Option
{
    const char* name;      // "--output"
    const char* shortName; // "-o", or nullptr
    bool takesValue;
};

struct Arguments
{
    std::vector<std::string> positional;
    // Options by their long name, in command-line order; flags have an empty value.
    std::vector<std::pair<std::string, std::string>> options;

    bool has(const std::string& name) const;
    // The value given last, or none.
    std::optional<std::string> value(const std::string& name) const;
};

// Reads a verb's arguments against its options. Returns an exit code (after printing the usage
// error, prefixed with the verb) when they cannot be read.
std::optional<int> parseArguments(const std::string& verb, const std::vector<std::string>& args,
                                  std::span<const Option> options, Arguments& out);
} // namespace cli
