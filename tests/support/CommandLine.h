#pragma once

#include <string>

namespace ufw::test {

struct CommandResult {
    int exitStatus = -1; // -1 when the command could not start or did not exit normally
    std::string output;
};

// Runs a shell command line and collects its standard output. For fixture data
// and test passwords only, never user data: the line is visible to every process.
[[nodiscard]] CommandResult runCommandLine(const std::string& commandLine);

// The text as one single-quoted shell word.
[[nodiscard]] std::string shellQuoted(const std::string& text);

} // namespace ufw::test
