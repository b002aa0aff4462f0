#pragma once

#include "Command.h"

#include <string>
#include <vector>

namespace ufw::cli {

// Entry of unfogwinder-cli: --version, --help, or one of the commands.
class CommandLine {
public:
    CommandLine() = delete;

    // `arguments` are the words after the program's name. Returns the exit status.
    [[nodiscard]] static int run(const std::vector<std::string>& arguments, CommandIo& io);

    [[nodiscard]] static std::string overview();
    [[nodiscard]] static std::string versionLine();
};

} // namespace ufw::cli
