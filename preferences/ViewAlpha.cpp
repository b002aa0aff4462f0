/*
 * Keeps the alpha as a property of the widget and mirrors it in an opacity effect, so reading it
 * does not depend on the effect.
 */
#include "ViewAlpha.h"

#include <QGraphicsOpacityEffect>
#include <QVariant>

namespace ufw {

namespace {
constexpr const char* kAlphaProperty = "ufwAlphaValue";
}

double alphaValue(const QWidget* view)
{
    const QVariant value = view->property(kAlphaProperty);
    return value.isValid() ? value.toDouble() : 1.0;
}

void setAlphaValue(QWidget* view, double alpha)
{
    view->setProperty(kAlphaProperty, alpha);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (alpha >= 1.0) {
        if (effect != nullptr) {
            // Disabled rather than removed, so the next alpha below 1 can use the same effect
            // again.
            effect->setEnabled(false);
        }
        view->update();
        return;
    }
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(view); // owned by the view
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
    effect->setEnabled(true);
    view->update();
}

} // namespace ufw
