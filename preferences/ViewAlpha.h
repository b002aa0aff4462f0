#pragma once

#include <QWidget>

namespace ufw {

// A view's alpha (1 opaque, 0 invisible), drawn through an opacity effect that
// is only active below 1. A view that was never given one has alpha 1.
[[nodiscard]] double alphaValue(const QWidget* view);
void setAlphaValue(QWidget* view, double alpha);

} // namespace ufw
