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

std::optional<OptionParser::Result> OptionParser::parse(
    const std::string& commandName, const std::vector<std::string>& arguments, std::string* error) const
{
    // getopt_long keeps its state in globals.
    static std::mutex getoptMutex;
    std::lock_guard lock(getoptMutex);

    // Leading ':' tells a missing value (':') from an unknown option ('?').
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    constexpr int kLongOnlyBase = 1000;
    for (std::size_t i = 0; i < _options.size(); ++i) {
        const Option& spec = _options[i];
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            if (spec.takesValue) {
                shortOptions += ':';
            }
        }
        const int code = spec.shortName != 0 ? spec.shortName : kLongOnlyBase + static_cast<int>(i);
        longOptions.push_back(
            { spec.longName.c_str(), spec.takesValue ? required_argument : no_argument, nullptr, code });
    }
    longOptions.push_back({ nullptr, 0, nullptr, 0 });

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
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        if (code == -1) {
            break;
        }
        if (code == '?' || code == ':') {
            // The word just consumed names the option (getopt leaves optopt at 0 for long ones).
            const std::string consumed = argv[static_cast<std::size_t>(optind - 1)];
            const bool longForm = consumed.rfind("--", 0) == 0;
            const std::string shown = longForm              ? consumed.substr(0, consumed.find('='))
                : code == '?' && optopt > 0 && optopt < 128 ? fmt::format("-{}", static_cast<char>(optopt))
                                                            : consumed;
            if (code == ':') {
                *error = fmt::format("option '{}' requires an argument", shown);
            } else if (longForm && consumed.find('=') != std::string::npos
                && std::any_of(_options.begin(), _options.end(),
                    [&](const Option& spec) { return "--" + spec.longName == shown; })) {
                *error = fmt::format("option '{}' does not take a value", shown);
            } else {
                *error = fmt::format("unknown option '{}' for '{}'", shown, commandName);
            }
            return std::nullopt;
        }
        const Option* matched = nullptr;
        if (code >= kLongOnlyBase) {
            matched = &_options[static_cast<std::size_t>(code - kLongOnlyBase)];
        } else {
            for (const Option& spec : _options) {
                if (spec.shortName == code) {
                    matched = &spec;
                }
            }
        }
        if (matched == nullptr) {
            *error = fmt::format("unknown option for '{}'", commandName);
            return std::nullopt;
        }
        result.values[matched->longName] = matched->takesValue && optarg != nullptr ? std::string(optarg) : "";
    }
    for (int i = optind; i < argc; ++i) {
        result.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return result;
}

} // namespace ufw::cli
