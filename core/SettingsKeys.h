#pragma once

#include <string_view>

namespace ufw {

// The settings key the tray application keeps the panel's appearance under.
inline constexpr const char* kPanelAppearanceUserDefault = "OvPanelAppearanceUserDefault";

// Whether this version reads or writes the settings key `key`. Stores written
// from outside (the settings file, `unfogwinder-cli defaults`) may hold others.
[[nodiscard]] bool isKnownSettingsKey(std::string_view key);

} // namespace ufw
