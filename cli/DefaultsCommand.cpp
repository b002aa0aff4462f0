#include "DefaultsCommand.h"

#include "ExitStatus.h"
#include "JobJournal.h"
#include "QSettingsStore.h"
#include "SettingsKeys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ufw::cli {
namespace {

std::string lowercase(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

DefaultsCommand::DefaultsCommand(StoreOpener openStore)
    : _openStore(openStore ? std::move(openStore) : StoreOpener(openUserSettingsStore))
{ }

std::string DefaultsCommand::summary() const
{
    return "Read or change the settings.";
}

std::string DefaultsCommand::usage() const
{
    return fmt::format("Usage: unfogwinder-cli defaults read [KEY]\n"
                       "       unfogwinder-cli defaults write KEY VALUE\n"
                       "       unfogwinder-cli defaults delete KEY\n"
                       "\n"
                       "Settings file: {}\n"
                       "read prints \"KEY = value\" lines (every key, or one). write stores true, false,\n"
                       "yes and no as a boolean, an integer as a number, anything else as text.\n",
        userSettingsFilePath());
}

SettingsValue DefaultsCommand::parseValue(const std::string& text)
{
    const std::string lower = lowercase(text);
    if (lower == "true" || lower == "yes") {
        return SettingsValue(true);
    }
    if (lower == "false" || lower == "no") {
        return SettingsValue(false);
    }
    // An optional sign, then digits only, within 64 bits.
    const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::size_t digitsStart = hasSign ? 1 : 0;
    const bool allDigits = text.size() > digitsStart
        && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digitsStart), text.end(),
            [](unsigned char c) { return std::isdigit(c) != 0; });
    std::int64_t number = 0;
    const char* begin = text.data() + (hasSign && text.front() == '+' ? 1 : 0);
    if (allDigits && std::from_chars(begin, text.data() + text.size(), number).ec == std::errc()) {
        return SettingsValue(number);
    }
    return SettingsValue(text);
}

int DefaultsCommand::execute(const std::vector<std::string>& arguments, CommandIo& io)
{
    // No options here: a VALUE such as "-5" must not be taken for one.
    if (arguments.empty()) {
        return fail(io, "missing 'read', 'write' or 'delete' for 'defaults'", kExitUsage);
    }
    const std::string& action = arguments.front();
    if (action == "-h" || action == "--help") {
        io.out << usage() << std::flush;
        return kExitSuccess;
    }
    const std::size_t operands = arguments.size() - 1;
    if (action == "read") {
        if (operands > 1) {
            return fail(io, "'defaults read' takes at most one KEY", kExitUsage);
        }
    } else if (action == "write") {
        if (operands != 2) {
            return fail(io, "'defaults write' takes KEY and VALUE", kExitUsage);
        }
    } else if (action == "delete") {
        if (operands != 1) {
            return fail(io, "'defaults delete' takes one KEY", kExitUsage);
        }
    } else {
        return fail(io, fmt::format("unknown action '{}' for 'defaults'", action), kExitUsage);
    }

    // Every start of the command line removes what killed jobs left behind.
    JobJournal::removeLeftoversOfDeadJobs();
    const std::shared_ptr<SettingsStore> store = _openStore();
    store->synchronize();
    if (action == "read") {
        std::vector<std::string> keys = operands == 1 ? std::vector<std::string> { arguments[1] } : store->keys();
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            const auto value = store->object(key);
            if (!value) {
                return fail(io, fmt::format("The key {} does not exist", key), kExitKeyNotFound);
            }
            io.out << key << " = " << value->description() << '\n';
        }
        io.out << std::flush;
        return kExitSuccess;
    }
    const std::string& key = arguments[1];
    if (key.empty()) {
        return fail(io, "KEY must not be empty", kExitUsage);
    }
    if (action == "write") {
        // Written all the same: a script may set a key of a newer version.
        if (!isKnownSettingsKey(key)) {
            io.err << fmt::format(
                "{}: warning: {} is not a key this version knows; written anyway\n", kProgramName, key)
                   << std::flush;
        }
        store->setObject(key, parseValue(arguments[2]));
    } else {
        if (!store->object(key)) {
            return fail(io, fmt::format("The key {} does not exist", key), kExitKeyNotFound);
        }
        store->removeObject(key);
    }
    store->synchronize();
    return kExitSuccess;
}

} // namespace ufw::cli
