#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace ufw {

// Registers the embedded resources (they live in a static library, where nothing
// else would keep them in the program). Safe to call any number of times.
void ensureResourcesLoaded();

// An image of the application by name ("lock-progress-00", "lock-error",
// "question", "white-document", ...), rendered from its embedded SVG (or PNG) at
// its natural size in points times `scale` (its device pixel ratio is `scale`).
// A null image when no picture has that name.
[[nodiscard]] QImage namedImage(const QString& name, double scale = 1.0);
[[nodiscard]] bool hasNamedImage(const QString& name);

// A state of the tray icon as a named icon of the icon theme (hicolor
// "org.unfogwinder.Unfogwinder-<state>", "-symbolic" appended for the variant
// the desktop draws in its panel's colours), with `fallback` where the theme
// has none (not installed). `state` is "locked", "done" or "error".
[[nodiscard]] QIcon statusIcon(const QString& state, bool symbolic, const QIcon& fallback);
// The theme name of that icon.
[[nodiscard]] QString statusIconName(const QString& state, bool symbolic);
// The bundled picture of that icon (a resource path).
[[nodiscard]] QString bundledStatusIconPath(const QString& state, bool symbolic);

} // namespace ufw
