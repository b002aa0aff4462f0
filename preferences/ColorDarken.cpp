#include "ColorDarken.h"

#include "InternalInconsistency.h"

namespace ufw {

QColor darkenedByPercentage(const QColor& color, double percentage)
{
    UFW_CHECK(percentage >= 0.0 && percentage <= 1.0, "invalid percentage");
    const QColor rgb = color.toRgb();
    const double factor = 1.0 - percentage;
    return QColor::fromRgbF(static_cast<float>(rgb.redF() * factor), static_cast<float>(rgb.greenF() * factor),
        static_cast<float>(rgb.blueF() * factor), rgb.alphaF());
}

} // namespace ufw
