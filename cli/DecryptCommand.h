#pragma once

#include "Command.h"
#include "SecureBytes.h"

#include <memory>
#include <optional>

namespace ufw {
class TopLevelProcessor;
} // namespace ufw

namespace ufw::cli {

// unfogwinder-cli decrypt [options] FILE.fogwound...
// Runs the same top-level job as the tray application, so validation and failure
// texts are the system's own. Several files run one after the other with one
// password; "-" reads the encrypted data from standard input. The tray
// application's deletion settings do not apply: only --delete and --trash do.
class DecryptCommand final : public Command {
public:
    [[nodiscard]] std::string name() const override { return "decrypt"; }
    [[nodiscard]] std::string summary() const override;
    [[nodiscard]] std::string usage() const override;
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, CommandIo& io) override;

private:
    struct Options;
    // One FILE operand, validated: the job over it, or the status of its
    // failure line (already written).
    struct PreparedFile {
        std::string shownName; // as given, escaped
        std::string absolutePath; // empty for standard input
        std::unique_ptr<TopLevelProcessor> processor;
        int status = 0;
    };

    // The usage error of a combination of options, if any.
    [[nodiscard]] static std::optional<std::string> usageErrorOf(const Options& options, const CommandIo& io);
    [[nodiscard]] static PreparedFile prepare(const std::string& file, CommandIo& io);
    [[nodiscard]] static int obtainPassword(const Options& options, CommandIo& io, SecureBytes* password);
    // Runs one prepared job and writes its result or failure line.
    [[nodiscard]] static int run(
        PreparedFile& file, const Options& options, const SecureBytes& password, CommandIo& io);
};

} // namespace ufw::cli
