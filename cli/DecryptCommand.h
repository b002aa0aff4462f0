#pragma once

#include "Command.h"
#include "SecureBytes.h"

#include <optional>

namespace ufw::cli {

// unfogwinder-cli decrypt [options] FILE.fogwound
// Runs the same top-level job as the tray application, so validation and failure
// texts are the system's own. The tray application's deletion settings do not
// apply: only --delete and --trash do.
class DecryptCommand final : public Command {
public:
    [[nodiscard]] std::string name() const override { return "decrypt"; }
    [[nodiscard]] std::string summary() const override;
    [[nodiscard]] std::string usage() const override;
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, CommandIo& io) override;

private:
    struct Options;
    [[nodiscard]] static int obtainPassword(const Options& options, CommandIo& io, SecureBytes* password);
};

} // namespace ufw::cli
