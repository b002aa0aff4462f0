#include "OptionParser.h"

#include <getopt.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace ufw::cli {

std::optional<std::string> OptionParser::Result::value(const std::string& longName) const
{
    const auto found = values.find(longName);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

constexpr int kLongOnlyBase = 1000;

// What getopt_long takes: the short-option string and the long-option table. The
// table points into `options`, which must outlive it.
struct GetoptTables {
    std::string shortOptions;
    std::vector<option> longOptions;
};

GetoptTables getoptTablesFor(const std::vector<OptionParser::Option>& options)
{
    // Leading ':' tells a missing value (':') from an unknown option ('?').
    GetoptTables tables { ":", {} };
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionParser::Option& spec = options[i];
        if (spec.shortName != 0) {
            tables.shortOptions += spec.shortName;
            if (spec.takesValue) {
                tables.shortOptions += ':';
            }
        }
        const int code = spec.shortName != 0 ? spec.shortName : kLongOnlyBase + static_cast<int>(i);
        tables.longOptions.push_back(
            { spec.longName.c_str(), spec.takesValue ? required_argument : no_argument, nullptr, code });
    }
    tables.longOptions.push_back({ nullptr, 0, nullptr, 0 });
    return tables;
}

// The usage error for getopt's '?' or ':' after it consumed the word `consumed`
// (getopt leaves optopt at 0 for long options).
std::string usageError(int code, const std::string& consumed, int unknownShort,
    const std::vector<OptionParser::Option>& options, const std::string& commandName)
{
    const bool longForm = consumed.rfind("--", 0) == 0;
    std::string shown = consumed;
    if (longForm) {
        shown = consumed.substr(0, consumed.find('='));
    } else if (code == '?' && unknownShort > 0 && unknownShort < 128) {
        shown = fmt::format("-{}", static_cast<char>(unknownShort));
    }
    if (code == ':') {
        return fmt::format("option '{}' requires an argument", shown);
    }
    const bool knownLongOption = std::any_of(options.begin(), options.end(),
        [&](const OptionParser::Option& spec) { return "--" + spec.longName == shown; });
    if (longForm && consumed.find('=') != std::string::npos && knownLongOption) {
        return fmt::format("option '{}' does not take a value", shown);
    }
    return fmt::format("unknown option '{}' for '{}'", shown, commandName);
}

const OptionParser::Option* optionForCode(int code, const std::vector<OptionParser::Option>& options)
{
    if (code >= kLongOnlyBase) {
        return &options[static_cast<std::size_t>(code - kLongOnlyBase)];
    }
    const auto found = std::find_if(
        options.begin(), options.end(), [&](const OptionParser::Option& spec) { return spec.shortName == code; });
    return found == options.end() ? nullptr : &*found;
}

} // namespace

std::optional<OptionParser::Result> OptionParser::parse(
    const std::string& commandName, const std::vector<std::string>& arguments, std::string* error) const
{
    // getopt_long keeps its state in globals.
    static std::mutex getoptMutex;
    std::lock_guard lock(getoptMutex);

    const GetoptTables tables = getoptTablesFor(_options);

    // getopt_long permutes its argument vector, so it gets copies.
    std::vector<std::string> words;
    words.push_back(commandName);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Result result;
    optind = 0; // full re-initialisation (glibc)
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        const int code
            = getopt_long(argc, argv.data(), tables.shortOptions.c_str(), tables.longOptions.data(), &longIndex);
        if (code == -1) {
            break;
        }
        if (code == '?' || code == ':') {
            *error = usageError(code, argv[static_cast<std::size_t>(optind - 1)], optopt, _options, commandName);
            return std::nullopt;
        }
        const Option* matched = optionForCode(code, _options);
        if (matched == nullptr) {
            *error = fmt::format("unknown option for '{}'", commandName);
            return std::nullopt;
        }
        result.values[matched->longName] = matched->takesValue && optarg != nullptr ? std::string(optarg) : "";
        ++result.counts[matched->longName];
    }
    for (int i = optind; i < argc; ++i) {
        result.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return result;
}

} // namespace ufw::cli
