#pragma once

#include "Command.h"

namespace ufw::cli {

// unfogwinder-cli info FILE: the generation of a .fogwound file and its size,
// from its first 32 bytes (no password needed).
class InfoCommand final : public Command {
public:
    [[nodiscard]] std::string name() const override { return "info"; }
    [[nodiscard]] std::string summary() const override;
    [[nodiscard]] std::string usage() const override;
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, CommandIo& io) override;

    enum class Format { old, fogwinder0000001, unknown };
    // The generation that the first 32 bytes of a file announce.
    [[nodiscard]] static Format formatOfHeader(const std::uint8_t* header, std::size_t length);
};

} // namespace ufw::cli
