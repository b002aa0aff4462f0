#pragma once

#include <QColor>

namespace ufw {

// The colour in RGB with red, green and blue each multiplied by (1 - percentage),
// alpha unchanged. The percentage must lie in [0, 1] (checked).
[[nodiscard]] QColor darkenedByPercentage(const QColor& color, double percentage);

} // namespace ufw
