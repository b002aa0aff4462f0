#pragma once

#include "ProgressAnimation.h"

#include <QPointer>
#include <QWidget>

namespace ufw {

// Cross-fades one view into another: the view fading in goes from alpha 0 to 1
// while the other goes from 1 to 0.
class FadeReplaceAnimation : public ProgressAnimation {
public:
    // The view fading out must be opaque and the one fading in transparent (checked).
    FadeReplaceAnimation(double duration, QWidget* fadeOutView, QWidget* fadeInView);

    void setCurrentProgress(float progress) override;

private:
    QPointer<QWidget> _fadeOutView;
    QPointer<QWidget> _fadeInView;
};

} // namespace ufw
