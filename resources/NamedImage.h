#pragma once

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

} // namespace ufw
