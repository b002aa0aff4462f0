#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ufw::cli {

inline constexpr const char* kProgramName = "unfogwinder-cli";

// Where a command reads and writes. main() passes the process's own streams;
// tests pass string streams and pipes.
struct CommandIo {
    std::ostream& out;
    std::ostream& err;
    int inputFd = STDIN_FILENO;
    bool errorIsTerminal = false;
    // Where `decrypt --to-stdout` writes the plaintext archive (past `out`).
    int outputFd = STDOUT_FILENO;
};

// One subcommand of unfogwinder-cli ("decrypt", "info", "defaults").
class Command {
public:
    virtual ~Command() = default;

    [[nodiscard]] virtual std::string name() const = 0;
    [[nodiscard]] virtual std::string summary() const = 0; // one line for the overview
    [[nodiscard]] virtual std::string usage() const = 0; // the command's own help text

    // `arguments` are the words after the command's name. Returns the exit status.
    [[nodiscard]] virtual int execute(const std::vector<std::string>& arguments, CommandIo& io) = 0;

    // Every command, in the order the overview lists them.
    [[nodiscard]] static std::vector<std::unique_ptr<Command>> all();

protected:
    // Writes the one failure line "unfogwinder-cli: <text>" and returns `status`.
    static int fail(CommandIo& io, const std::string& text, int status);
};

} // namespace ufw::cli
