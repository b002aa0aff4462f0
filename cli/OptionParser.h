#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ufw::cli {

// A command's options, parsed with getopt_long: "-o DIR", "-oDIR", "--output DIR",
// "--output=DIR", clustered flags ("-qv"), "--" before operands, and options after
// operands.
class OptionParser {
public:
    struct Option {
        std::string longName; // "output"
        char shortName = 0; // 'o', or 0 for a long-only option
        bool takesValue = false;
    };

    explicit OptionParser(std::vector<Option> options)
        : _options(std::move(options))
    { }

    struct Result {
        std::map<std::string, std::string> values; // long name -> value ("" for flags), the last one given
        std::map<std::string, int> counts; // long name -> how often it was given ("-vv": 2)
        std::vector<std::string> operands;
        [[nodiscard]] bool has(const std::string& longName) const { return values.contains(longName); }
        [[nodiscard]] int count(const std::string& longName) const
        {
            const auto found = counts.find(longName);
            return found == counts.end() ? 0 : found->second;
        }
        [[nodiscard]] std::optional<std::string> value(const std::string& longName) const;
    };

    // The parsed words, or nullopt with a usage error text in `error`.
    [[nodiscard]] std::optional<Result> parse(
        const std::string& commandName, const std::vector<std::string>& arguments, std::string* error) const;

private:
    std::vector<Option> _options;
};

} // namespace ufw::cli
