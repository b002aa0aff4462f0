#pragma once

#include "SettingsKeys.h"

#include <QColor>

#include <optional>

namespace ufw {

// Whether the panel behind the tray icon is light or dark, so that the
// monochrome icon is drawn in a colour that reads on it.
enum class PanelTone { Light, Dark };

// The preference that pins the panel's tone (kPanelAppearanceUserDefault):
// "light", "dark", or "automatic" (absent, or any other value): then the
// panel's own colours decide.

// The tone the user pinned (the preference, else UNFOGWINDER_PANEL_THEME), if any.
[[nodiscard]] std::optional<PanelTone> forcedPanelTone();

// The tone of a background colour: dark below the middle of relative luminance
// on the contrast scale (where light and dark text read equally well).
[[nodiscard]] PanelTone toneOfBackground(const QColor& background);

// The colour a monochrome icon is drawn in on a panel of that tone.
[[nodiscard]] QColor iconColourFor(PanelTone tone);

} // namespace ufw
