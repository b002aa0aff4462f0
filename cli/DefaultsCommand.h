#pragma once

#include "Command.h"
#include "SettingsStore.h"

#include <functional>
#include <memory>

namespace ufw::cli {

// unfogwinder-cli defaults read [KEY] | write KEY VALUE | delete KEY
// Reads and changes the user's settings store, the file the tray application uses.
class DefaultsCommand final : public Command {
public:
    using StoreOpener = std::function<std::shared_ptr<SettingsStore>()>;
    // By default the user's settings file; tests hand in a store of their own.
    explicit DefaultsCommand(StoreOpener openStore = {});

    [[nodiscard]] std::string name() const override { return "defaults"; }
    [[nodiscard]] std::string summary() const override;
    [[nodiscard]] std::string usage() const override;
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, CommandIo& io) override;

    // "true"/"false"/"yes"/"no" (any letter case) as a boolean, an integer as a
    // number, anything else as a string.
    [[nodiscard]] static SettingsValue parseValue(const std::string& text);

private:
    StoreOpener _openStore;
};

} // namespace ufw::cli
