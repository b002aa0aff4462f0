/*
 * Computes frames for a window and its scroll view by plain arithmetic, with y growing upwards, so
 * a top edge is y plus height. Each function copies or rebuilds the rectangle it is given and
 * keeps no state.
 */
#include "WindowFrameGeometry.h"

#include <cmath>

namespace ufw {

FrameRect WindowFrameGeometry::frameAvoidingOffScreen(const FrameRect& frame, const FrameRect& visibleFrame)
{
    FrameRect result = frame;
    const double top = visibleFrame.y + visibleFrame.height;
    // The order matters: the bottom check below overrides this one, and what still sticks out is
    // then cut off. With y 0 and height 900 in a visible area of y 50 and height 800, y becomes
    // -50, then 50, and the height 800.
    if (result.y + result.height > top) {
        result.y = top - result.height;
    }
    if (result.y < visibleFrame.y) {
        result.y = visibleFrame.y;
    }
    if (result.x < visibleFrame.x) {
        result.x = visibleFrame.x;
    }
    if (result.x + result.width > visibleFrame.x + visibleFrame.width) {
        result.x = visibleFrame.x + visibleFrame.width - result.width;
    }
    if (result.y + result.height > top) {
        result.height = result.height - (result.y + result.height - top);
    }
    return result;
}

FrameRect WindowFrameGeometry::frameWithHeightChangedBy(const FrameRect& frame, double delta)
{
    return FrameRect { frame.x, frame.y - delta, frame.width, frame.height + delta };
}

FrameRect WindowFrameGeometry::refreshScrollView(const FrameRect& scrollViewFrame, double locationLabelY, double scale)
{
    FrameRect result = scrollViewFrame;
    result.y = std::round(kScrollViewY * scale);
    // At scale 1.5 and a label y of 400, y is 63 and the height 400 - 63 - 159 = 178.
    result.height = locationLabelY - result.y - std::round(kScrollViewGapBelowLocationLabel * scale);
    if (result.height < 0) {
        result.y = 0;
        result.height = 0;
    }
    return result;
}

} // namespace ufw
