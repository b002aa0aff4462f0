#include "WindowFrameGeometry.h"

namespace ufw {

FrameRect WindowFrameGeometry::frameAvoidingOffScreen(const FrameRect& frame, const FrameRect& visibleFrame)
{
    FrameRect result = frame;
    const double top = visibleFrame.y + visibleFrame.height;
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

FrameRect WindowFrameGeometry::refreshScrollView(const FrameRect& scrollViewFrame, double locationLabelY)
{
    FrameRect result = scrollViewFrame;
    result.y = kScrollViewY;
    result.height = locationLabelY - kScrollViewY - kScrollViewGapBelowLocationLabel;
    if (result.height < 0) {
        result.y = 0;
        result.height = 0;
    }
    return result;
}

} // namespace ufw
