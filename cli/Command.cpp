/*
 * Builds the list of subcommands that the command line both prints and searches, with new objects
 * on each call, and gives commands one way to report a failure and return its status together.
 */
#include "Command.h"

#include "DecryptCommand.h"
#include "DefaultsCommand.h"
#include "InfoCommand.h"
#include "ListCommand.h"

namespace ufw::cli {

std::vector<std::unique_ptr<Command>> Command::all()
{
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<DecryptCommand>());
    commands.push_back(std::make_unique<ListCommand>());
    commands.push_back(std::make_unique<InfoCommand>());
    commands.push_back(std::make_unique<DefaultsCommand>());
    return commands;
}

int Command::fail(CommandIo& io, const std::string& text, int status)
{
    io.err << kProgramName << ": " << text << '\n' << std::flush;
    return status;
}

} // namespace ufw::cli
