/*
 * Drives the row heights and the alpha of one view from the same progress, so that both show the
 * same moment.
 */
#include "RowAnimationAndFade.h"

#include "InternalInconsistency.h"
#include "ScreenUpdates.h"
#include "ViewAlpha.h"

namespace ufw {

RowAnimationAndFade::RowAnimationAndFade(double duration, std::vector<FullHeightView*>& rows,
    std::vector<RowRange> ranges, std::int32_t animationType, QWidget* fadeView, std::int32_t inOrOut)
    : RowAnimation(duration, rows, std::move(ranges), animationType)
    , _view(fadeView)
    , _inOrOut(inOrOut)
{ }

void RowAnimationAndFade::setCurrentProgress(float progress)
{
    // Held until the function returns, so the new row layout and the new alpha are painted
    // together.
    ScreenUpdatesDisabled screenUpdatesDisabled;
    RowAnimation::setCurrentProgress(progress);
    // At 0.25 a view fading in gets alpha 0.25, one fading out 0.75.
    const double value = currentValue();
    if (_inOrOut == FadeTypeIn) {
        if (_view) {
            setAlphaValue(_view, value);
        }
    } else if (_inOrOut == FadeTypeOut) {
        if (_view) {
            setAlphaValue(_view, 1.0 - value);
        }
    } else {
        UFW_CHECK(false, "invalid fade type");
    }
}

} // namespace ufw
