#include "FadeReplaceAnimation.h"

#include "InternalInconsistency.h"
#include "ScreenUpdates.h"
#include "ViewAlpha.h"

namespace ufw {

FadeReplaceAnimation::FadeReplaceAnimation(double duration, QWidget* fadeOutView, QWidget* fadeInView)
    : ProgressAnimation(duration)
    , _fadeOutView(fadeOutView)
    , _fadeInView(fadeInView)
{
    UFW_CHECK(fadeOutView != nullptr && alphaValue(fadeOutView) == 1.0, "fade out view should be opaque");
    UFW_CHECK(fadeInView != nullptr && alphaValue(fadeInView) == 0.0, "fade in view should be transparent");
}

void FadeReplaceAnimation::setCurrentProgress(float progress)
{
    ScreenUpdatesDisabled screenUpdatesDisabled;
    ProgressAnimation::setCurrentProgress(progress);
    const double value = currentValue();
    UFW_CHECK(value >= 0.0 && value <= 1.0, "current value between 0 and 1 expected");
    if (_fadeInView) {
        setAlphaValue(_fadeInView, value);
        _fadeInView->repaint();
    }
    if (_fadeOutView) {
        setAlphaValue(_fadeOutView, 1.0 - value);
        _fadeOutView->repaint();
    }
}

} // namespace ufw
