/*
 * Turns the program's arguments into an exit status. It first silences logging, then answers the
 * version and help requests itself, and otherwise hands the remaining words to the command whose
 * name matches the first one. The help text and the lookup both draw on Command::all(), so a
 * command added there is listed and found without a change here.
 */
#include "CommandLine.h"

#include "BuildInfo.h"
#include "ExitStatus.h"
#include "LibraryMessages.h"
#include "Log.h"

#include <fmt/format.h>

namespace ufw::cli {

std::string CommandLine::versionLine()
{
    return fmt::format("{} {}", kProgramName, build::kVersion);
}

std::string CommandLine::overview()
{
    std::string text = fmt::format("Usage: {0} COMMAND [options]\n"
                                   "       {0} --version | --help\n"
                                   "\n"
                                   "Commands:\n",
        kProgramName);
    for (const auto& command : Command::all()) {
        // The name is padded to 10 columns, so "decrypt" gets three extra spaces and the summaries
        // line up.
        text += fmt::format("  {:<10} {}\n", command->name(), command->summary());
    }
    text += fmt::format("\n"
                        "'{} COMMAND --help' describes a command.\n"
                        "\n"
                        "Exit status: 0 success, 1 decryption failed (wrong password or damaged data),\n"
                        "2 usage error, 3 app upgrade needed (or file corrupted), 4 preparation,\n"
                        "finalization or unknown error, 5 no write access to location, 6 bad input\n"
                        "(missing file, not a .fogwound file, destination not a folder), 7 unsafe item\n"
                        "refused (an entry out of the destination, a device, ...), 8 not enough disk\n"
                        "space or unable to write item (the destination cannot hold the result),\n"
                        "130 interrupted.\n",
        kProgramName);
    return text;
}

int CommandLine::run(const std::vector<std::string>& arguments, CommandIo& io)
{
    // Diagnostic lines are for `decrypt --verbose` only.
    setLogSink([](std::string_view) {});
    routeLibraryMessagesToLog();

    if (arguments.empty()) {
        // Without arguments the overview is an error message, so it goes to the error stream with
        // a failing status; asked for by --help, it goes to standard output with success.
        io.err << overview() << std::flush;
        return kExitUsage;
    }
    const std::string& first = arguments.front();
    if (first == "--version" || first == "-V") {
        if (arguments.size() > 1) {
            io.err << fmt::format("{}: '{}' takes no arguments\n", kProgramName, first) << std::flush;
            return kExitUsage;
        }
        io.out << versionLine() << '\n' << std::flush;
        return kExitSuccess;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        io.out << overview() << std::flush;
        return kExitSuccess;
    }
    for (const auto& command : Command::all()) {
        if (command->name() == first) {
            // The first word is the command's name and is left out. The list made for this loop
            // owns the command and lives until execute returns.
            return command->execute({ arguments.begin() + 1, arguments.end() }, io);
        }
    }
    io.err << fmt::format("{}: unknown command '{}' (try '{} --help')\n", kProgramName, first, kProgramName)
           << std::flush;
    return kExitUsage;
}

} // namespace ufw::cli
